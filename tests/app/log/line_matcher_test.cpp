// The finder's byte search must find what the rendered search finds, at the
// same places, for every kind of line: hex at each of a byte's three units,
// text a unit a byte or decoded, carried characters, spacers, port events,
// stamps and tags, case variants, and texts that would only match across two
// lines.
#include "app/log/line_matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "app/log/log_render.h"
#include "tests/app/log/log_test_util.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using text::Encoding;

TrafficLine Line(qint64 msecs, LogTag tag, bool hex, const QByteArray& bytes,
                 Encoding e = Encoding::kSeed, const QByteArray& carry = {},
                 const QString& separator = u":"_s) {
  return TrafficLine{msecs, separator, tag, hex, bytes, e, carry};
}

// Received lines get their spacer, sent lines none, as the window logs them.
LogStore MixedLog() {
  QByteArray every_byte;
  for (int b = 0; b < 256; ++b) every_byte.append(char(b));
  std::mt19937 random(11);
  QByteArray noise(400, 0);
  for (char& c : noise) c = char(random() % 8 * 0x11);  // few values, many repeats
  const QByteArray ascii = "Hello WORLD, 0c 01 ab AB Ab\tk s 2024";
  const TrafficLine lines[] = {
      Line(kMarch5, LogTag::Received, true, QByteArray::fromHex("010300110001")),
      Line(kMarch5 + 1, LogTag::Sent, true, QByteArray::fromHex("30011000300110")),
      Line(kMarch5 + 7, LogTag::Received, true, every_byte),
      Line(kMarch5 + 958, LogTag::Received, true, noise),
      Line(kMarch5 + 999, LogTag::Sent, true, {}),
      Line(kMarch5 + 1000, LogTag::Received, true, QByteArray::fromHex("20242024"), Encoding::kUtf8,
           QByteArray::fromHex("e4")),
      Line(kMarch5 + 86'400'000, LogTag::Sent, true, QByteArray::fromHex("ab0c"), Encoding::kSeed,
           {}, u"."_s),
      Line(-1, LogTag::Received, true, QByteArray::fromHex("0a")),
      Line(kMarch5, LogTag::Sent, false, "xAbC ab"),
      Line(kMarch5 + 3, LogTag::Received, false, "AB\nab0c 0C\x00", Encoding::kSeed),
      Line(kMarch5 + 4, LogTag::Received, false, every_byte),
      Line(kMarch5 + 5, LogTag::Received, false, "\xb5\xdf\xc0\xe0\xff SS ss", Encoding::kSeed, {},
           u"時"_s),
      Line(kMarch5 + 6, LogTag::Sent, false, "", Encoding::kSeed, {}, u""_s),
      Line(kMarch5 + 10, LogTag::Received, false, ascii, Encoding::kUtf8),
      Line(kMarch5 + 11, LogTag::Received, false, ascii, Encoding::kGbk),
      Line(kMarch5 + 12, LogTag::Received, false, every_byte.left(128), Encoding::kUtf8),
      Line(kMarch5 + 13, LogTag::Received, false, every_byte.left(128), Encoding::kGbk),
      // "Straße", a Kelvin sign that folds to k, invalid bytes, a character cut at the end.
      Line(kMarch5 + 20, LogTag::Received, false,
           "Stra\xc3\x9f"
           "e \xe2\x84\xaa ab\xff\x80 AB\xe4\xbd",
           Encoding::kUtf8),
      Line(kMarch5 + 21, LogTag::Received, false,
           "\xa0"
           "ab AB",
           Encoding::kUtf8, "\xe4\xbd"),
      Line(kMarch5 + 22, LogTag::Received, false, "ab", Encoding::kUtf8, "\xe4"),
      // 你好, a double byte whose trail is 'A', an invalid byte, a cut lead byte.
      Line(kMarch5 + 30, LogTag::Received, false,
           "\xc4\xe3\xba\xc3 AB \x81"
           "A ab\xff"
           "a\xc4",
           Encoding::kGbk),
      Line(kMarch5 + 31, LogTag::Received, false,
           "\xe3"
           "ab",
           Encoding::kGbk, "\xc4"),
      Line(kMarch5 + 32, LogTag::Sent, false, "AbAbAbA", Encoding::kGbk),
      // Port events: the window's own UTF-8 text after a tag of their own.
      Line(kMarch5 + 40, LogTag::Event, false, "串口 COM3 已断开"),
      Line(kMarch5 + 41, LogTag::Event, false, "串口 /dev/ttyUSB0 AB 已打开", Encoding::kSeed, {},
           u"."_s),
  };
  LogStore store;
  for (const TrafficLine& line : lines) {
    store.Append(line);
    if (line.tag == LogTag::Received) store.AppendSpacer();
  }
  return store;
}

QString FlipCase(const QString& s, std::mt19937& random) {
  QString out = s;
  for (QChar& c : out) {
    if (random() % 2) c = c.isUpper() ? c.toLower() : c.toUpper();
  }
  return out;
}

class LineMatcherTest : public ::testing::Test {
 protected:
  LineMatcherTest() : store_(MixedLog()), matcher_(store_) {
    for (qsizetype i = 0; i < store_.Count(); ++i) rendered_.push_back(store_.Line(i));
  }

  // Every line, through Shape and through a visit as the finder reads them.
  void Compare(const QString& needle) {
    SCOPED_TRACE(needle.toStdString());
    const QString folded = needle.toCaseFolded();
    matcher_.SetNeedle(folded);
    std::vector<qsizetype> want, got;
    qsizetype i = 0;
    store_.VisitShapes(0, [&](const LineShape& shape) {
      want.clear();
      FoldedMatches(rendered_[size_t(i)].toCaseFolded(), folded, want);
      matcher_.Matches(shape, got);
      EXPECT_EQ(got, want) << "line " << i << ": " << rendered_[size_t(i)].toStdString();
      matcher_.Matches(store_.Shape(i), got);
      EXPECT_EQ(got, want) << "line " << i << " on its own";
      matches_ += qint64(want.size());
      ++i;
      return true;
    });
    EXPECT_EQ(i, store_.Count());
  }

  LogStore store_;
  LineMatcher matcher_;
  std::vector<QString> rendered_;
  qint64 matches_ = 0;
};

TEST_F(LineMatcherTest, FindsWhatTheRenderedLinesHold) {
  const QString cases[] = {
      // Hex at each alignment: whole pairs, starting mid-pair, at the space.
      u"01"_s,
      u"01 03"_s,
      u"3 00 1"_s,
      u"3 00 11 0"_s,
      u"1 0"_s,
      u"0"_s,
      u"1"_s,
      u"a"_s,
      u" "_s,
      u"  "_s,
      u"00 "_s,
      u" 00"_s,
      u"0 0"_s,
      u"11 00 11"_s,
      u"00 11 00 11 00"_s,
      u"ff "_s,
      u"FF FF"_s,
      u"Ab 0C"_s,
      u"03 00 11 00 01 "_s,
      // Past the end of a line, into its spacer or the next line.
      u"01 03 00 11 00 01 0"_s,
      u"0a  "_s,
      u"01  "_s,
      u"ab2024"_s,
      u"0c "_s,
      u"10 "_s,
      // In the stamp and the tag, and across into the data.
      u"2024"_s,
      u"2024-03-05"_s,
      u"09-042"_s,
      u"-04"_s,
      u"042  接收"_s,
      u"接收:  01"_s,
      u":  0"_s,
      u":  3"_s,
      u"  0"_s,
      u"  a"_s,
      u"14:07"_s,
      u"09.9"_s,
      u"時"_s,
      u"发送:  xab"_s,
      u"1970"_s,
      u"59-999"_s,
      u"24  "_s,
      u"20 24"_s,
      // Text in each encoding, case folded both ways.
      u"ab"_s,
      u"AB"_s,
      u"aB"_s,
      u"abab"_s,
      u"ABA"_s,
      u"xabc"_s,
      u"\n"_s,
      u"\t"_s,
      u"\u0000"_s,
      u"hello world"_s,
      u"WORLD, 0C"_s,
      u"µ"_s,
      u"μ"_s,
      u"ß"_s,
      u"STRASSE"_s,
      u"straße"_s,
      u"STRAßE"_s,
      u"k"_s,
      u"K"_s,
      u"\u212a"_s,
      u"s"_s,
      u"à"_s,
      u"À"_s,
      u"ÿ"_s,
      u"Ÿ"_s,
      u"你"_s,
      u"你好"_s,
      u"好 AB"_s,
      u"A"_s,
      u"\uFFFD"_s,
      u"\uFFFDa"_s,
      u"你b"_s,
      u"你ab"_s,
      // In port events.
      u"——"_s,
      u"  —— 串口"_s,
      u"已断开"_s,
      u"COM3 已"_s,
      u"ab 已"_s,
      u"040  —"_s,
      // Nothing to find.
      u"zzz"_s,
      u"0g"_s,
      u"\U0001F600"_s,
      u"abcdefghijklmnopqrstuvwxyz0123456789"_s,
  };
  for (const QString& needle : cases) Compare(needle);
  EXPECT_GT(matches_, 1000);
}

TEST_F(LineMatcherTest, FindsEveryPieceOfEveryLineInAnyCase) {
  // Every piece of every rendered line, so every alignment of every byte and
  // every overlap with the stamp, the tag and the line's end comes up.
  std::mt19937 random(5);
  for (const QString& line : rendered_) {
    for (qsizetype at = 0; at < line.size(); at += 1 + qsizetype(random() % 5)) {
      const qsizetype size = 1 + qsizetype(random() % 9);
      Compare(FlipCase(line.mid(at, size), random));
    }
  }
}

}  // namespace
