// The log-line format.
#include <gtest/gtest.h>

#include <QDateTime>

#include "app/log/log_render.h"

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 LocalClock(int y, int mo, int d, int h, int mi, int s, int ms) {
  return LocalMsecs(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime));
}

TEST(LogRenderTest, StampShowsTheLocalWallClock) {
  const qint64 t = LocalClock(2024, 3, 5, 14, 7, 9, 42);
  EXPECT_EQ(RenderTimestamp(t, ":"), u"2024-03-05  14:07:09-042  "_s);
  EXPECT_EQ(RenderTimestamp(t, "."), u"2024-03-05  14.07.09-042  "_s);
  EXPECT_EQ(RenderTimestamp(t, ""), u"2024-03-05  140709-042  "_s);
  EXPECT_EQ(RenderTimestamp(LocalClock(1999, 12, 31, 0, 0, 0, 999), ":"),
            u"1999-12-31  00:00:00-999  "_s);
  EXPECT_EQ(RenderTimestamp(LocalClock(2025, 1, 2, 23, 59, 58, 7), ":"),
            u"2025-01-02  23:59:58-007  "_s);
}

TEST(LogRenderTest, TimeSeparatorComesFromTheTimeFormat) {
  const std::vector<std::pair<QString, QString>> formats = {
      {"HH:mm:ss", ":"}, {"h:mm:ss AP", ":"},  {"H.mm.ss", "."},
      {"HHmmss", ""},    {"HH 'h' mm", " h "}, {"AP h:mm", ":"},
  };
  for (const auto& [format, separator] : formats) {
    EXPECT_EQ(TimeSeparatorOf(format), separator) << format.toStdString();
  }
  EXPECT_EQ(LocaleTimeSeparator(QLocale(QLocale::English, QLocale::UnitedStates)), u":"_s);
}

TEST(LogRenderTest, RendersBytesInHexOrAsLatin1) {
  const QByteArray bytes("\x01\x0A\xFF\x00\x41\r", 6);
  EXPECT_EQ(RenderData(bytes, true), u"01 0A FF 00 41 0D "_s);
  const QString text = RenderData(bytes, false);
  ASSERT_EQ(text.size(), 6);
  const char16_t units[] = {0x01, 0x0A, 0xFF, 0x00, 0x41, 0x0D};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(text[i].unicode(), units[i]) << i;
  EXPECT_EQ(RenderData(QByteArray(1000, '\x5A'), true).size(), 3000);
}

TEST(LogRenderTest, LineIsStampTagAndData) {
  const qint64 t = LocalClock(2024, 3, 5, 14, 7, 9, 42);
  EXPECT_EQ(RenderLine({t, ":", LogTag::Received, true, QByteArray("\x01\x03\x00", 3)}),
            u"2024-03-05  14:07:09-042  接收:  01 03 00 "_s);
  EXPECT_EQ(RenderLine({t, ":", LogTag::Sent, false, QByteArray("AB")}),
            u"2024-03-05  14:07:09-042  发送:  AB"_s);
  EXPECT_EQ(RenderLine({t, ":", LogTag::Sent, true, {}}), u"2024-03-05  14:07:09-042  发送:  "_s);
  // A port event is its text in either mode.
  for (const bool hex : {true, false}) {
    EXPECT_EQ(RenderLine({t, ":", LogTag::Event, hex, u"串口 COM3 已断开"_s.toUtf8()}),
              u"2024-03-05  14:07:09-042  —— 串口 COM3 已断开"_s);
  }
}

}  // namespace
