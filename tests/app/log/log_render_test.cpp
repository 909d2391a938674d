// The log-line format.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <vector>

#include "app/log/log_render.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the time as a local wall clock and passes it through LocalMsecs, so the fixed strings
// expected below have to come out the same whatever time zone the machine is in.
qint64 LocalClock(int y, int mo, int d, int h, int mi, int s, int ms) {
  return LocalMsecs(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime));
}

// The separator goes only between hour, minute and second; the two spaces after the date, the dash
// before the milliseconds and the two closing spaces are fixed. Milliseconds are padded to three
// digits, so 42 reads 042.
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

// The stamp is worked out from the day count; Qt's calendar is the reference,
// over the instants where such arithmetic goes wrong and a spread of others.
TEST(LogRenderTest, StampAgreesWithQtsCalendar) {
  // The separator is joined on outside the format strings: inside one, the h of " h " would be
  // read as an hour field. UTC keeps the machine's zone offset out of the reference.
  const auto expected = [](qint64 t, const QString& sep) {
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(t, QTimeZone::utc());
    return d.toString(u"yyyy-MM-dd  hh"_s) + sep + d.toString(u"mm"_s) + sep +
           d.toString(u"ss-zzz  "_s);
  };
  std::vector<qint64> instants;
  // Century years are here because 2000 and 1600 have a 29 February while 1900 and 2100 have none.
  // Days before 1970 give negative counts, where a division that rounds toward zero would land on
  // the wrong day.
  for (const QDate day : {QDate(1970, 1, 1), QDate(1969, 12, 31), QDate(2000, 2, 29),
                          QDate(2000, 3, 1), QDate(2100, 2, 28), QDate(2100, 3, 1),
                          QDate(1900, 3, 1), QDate(2024, 12, 31), QDate(1, 1, 1),
                          QDate(9999, 12, 31), QDate(1600, 2, 29)}) {
    const qint64 start = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // The last offset is 23:59:59.999, one millisecond short of the next day.
    for (const qint64 offset : {qint64(0), qint64(1), qint64(999), qint64(86399999)})
      instants.push_back(start + offset);
  }
  // A fixed nonzero start: the shifts and xors below would keep a zero at zero, and a failing
  // instant comes back on each run.
  quint64 x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The remainder is taken while the value is unsigned, so it can't be negative; the lowest
    // instant is then -62135596800000, 719162 days before 1970.
    instants.push_back(qint64(x % 253402300800000ull) - 62135596800000ll);
  }
  for (const qint64 t : instants) {
    for (const QString& sep : {u":"_s, u""_s, u" h "_s}) {
      ASSERT_EQ(RenderTimestamp(t, sep), expected(t, sep)) << t;
    }
  }
}

TEST(LogRenderTest, RenderingIntoAStringReplacesWhatItHeld) {
  const qint64 t = LocalClock(2024, 3, 5, 14, 7, 9, 42);
  // Longer than the lines rendered into it, so leftover characters would show at the end.
  QString out = QString(9000, u'x');
  RenderLineInto(out, {t, ":", LogTag::Received, true, QByteArray("\x01\xFE", 2)});
  EXPECT_EQ(out, u"2024-03-05  14:07:09-042  接收:  01 FE "_s);
  // The length is given because a QByteArray built from the bare literal would stop at the zero
  // byte.
  RenderLineInto(out, {t, ".", LogTag::Sent, false, QByteArray("A\0B", 3)});
  EXPECT_EQ(out, u"2024-03-05  14.07.09-042  发送:  A"_s + QChar(0) + u"B"_s);
  // A string another holds too is left as it was.
  const QString kept = out;
  // kept shares its buffer with out until one of them is written, so rendering in place without
  // detaching would change both.
  RenderLineInto(out, {t, ":", LogTag::Sent, true, {}});
  EXPECT_EQ(out, u"2024-03-05  14:07:09-042  发送:  "_s);
  EXPECT_EQ(kept, u"2024-03-05  14.07.09-042  发送:  A"_s + QChar(0) + u"B"_s);
}

// What counts is the text between hour and minute: quotes around literal text are dropped, an AP
// on either side is ignored, and fields that touch give an empty separator.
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
  // Each byte takes two digits and a space, the last one included, so 1000 bytes make 3000
  // characters.
  EXPECT_EQ(RenderData(QByteArray(1000, '\x5A'), true).size(), 3000);
  QByteArray every;
  QString every_hex;
  for (int b = 0; b < 256; ++b) {
    every.append(char(b));
    every_hex += QString::asprintf("%02X ", b);
  }
  EXPECT_EQ(RenderData(every, true), every_hex);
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
    // The event's bytes are UTF-8 and must be decoded as such; hex true has to give the same text
    // as hex false.
    EXPECT_EQ(RenderLine({t, ":", LogTag::Event, hex, u"串口 COM3 已断开"_s.toUtf8()}),
              u"2024-03-05  14:07:09-042  —— 串口 COM3 已断开"_s);
  }
}

}  // namespace
