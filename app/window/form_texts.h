// Texts more than one handler compares or shows. They come in the window's
// language, so a comparison holds in either as long as both sides are these.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QString>

inline QString OpenPortText() {
  return QCoreApplication::translate("TForm1", "打开串口");
}
inline QString ClosePortText() {
  return QCoreApplication::translate("TForm1", "关闭串口");
}
inline constexpr QRgb kClosedRim = 0xFF000000u;
inline constexpr QRgb kOpenRim = 0xFFFF0000u;
