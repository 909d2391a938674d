// Texts more than one handler compares or shows.
#pragma once

#include <QColor>
#include <QString>

inline const QString kOpenPortText = QStringLiteral(u"打开串口");
inline const QString kClosePortText = QStringLiteral(u"关闭串口");
inline constexpr QRgb kClosedRim = 0xFF000000u;
inline constexpr QRgb kOpenRim = 0xFFFF0000u;
