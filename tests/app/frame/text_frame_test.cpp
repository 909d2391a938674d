// What each text option does to the bytes of a frame: line endings, spaces,
// the three encodings, and a character the encoding cannot hold.
#include <gtest/gtest.h>

#include "app/frame/frame_input.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two hex digits make one byte, so "0d0a" gives a vector of two.
Bytes B(const char* hex) {
  const QByteArray bytes = QByteArray::fromHex(hex);
  return Bytes(bytes.begin(), bytes.end());
}

struct Case {
  const char* what;
  QString typed;
  // Left as `{}`, the rules drop spaces, add no line ending and use the seed encoding.
  TextRules rules;
  bool ok;
  // Empty when `ok` is false: a refused text yields no bytes at all, not even for the good
  // characters before the bad one.
  Bytes bytes;
  // A whole code point, so an emoji is reported as 0x1F600 and not as half of its surrogate pair;
  // 0 when nothing was refused.
  char32_t bad = 0;
};

// Works on UTF-16 units, not characters: U+1F600 is the pair D83D DE00, hence the two bytes 3D 00.
constexpr auto kSeed = text::Encoding::kSeed;
constexpr auto kUtf8 = text::Encoding::kUtf8;
constexpr auto kGbk = text::Encoding::kGbk;
constexpr auto kNone = text::LineEnding::kNone;

TEST(TextFrameTest, EachOptionShapesTheBytesOfATextFrame) {
  // Blanks at both ends and inside, a tab and two wide characters let one text show trimming,
  // space removal and encoding together.
  const QString hello = u" hello world 你好\t "_s;
  const std::vector<Case> cases = {
      // The seed: spaces gone, each unit's low byte (U+4F60 -> 0x60, U+597D -> 0x7D).
      {"seed", hello, {}, true, B("68656c6c6f776f726c64607d")},
      {"spaces kept, the ends still trimmed",
       hello,
       {kNone, true, kSeed, false},
       true,
       B("68656c6c6f20776f726c6420607d")},
      {"UTF-8",
       hello,
       {kNone, true, kUtf8, false},
       true,
       B("68656c6c6f20776f726c6420e4bda0e5a5bd")},
      {"GBK", hello, {kNone, true, kGbk, false}, true, B("68656c6c6f20776f726c6420c4e3bac3")},
      {"CR", u"AT"_s, {text::LineEnding::kCr, false, kSeed, false}, true, B("41540d")},
      {"LF", u"AT"_s, {text::LineEnding::kLf, false, kUtf8, false}, true, B("41540a")},
      {"CR LF", u"AT"_s, {text::LineEnding::kCrLf, false, kGbk, false}, true, B("41540d0a")},
      {"a line ending alone",
       u""_s,
       {text::LineEnding::kCrLf, false, kSeed, false},
       true,
       B("0d0a")},
      {"a tab inside stays", u"a\tb"_s, {kNone, false, kUtf8, false}, true, B("610962")},
      {"an emoji in UTF-8", u"\U0001F600"_s, {kNone, false, kUtf8, false}, true, B("f09f9880")},
      {"an emoji in the seed's two low bytes", u"\U0001F600"_s, {}, true, B("3d00")},
      {"GBK holds no emoji",
       u"ok\U0001F600!"_s,
       {text::LineEnding::kCr, false, kGbk, false},
       false,
       {},
       0x1F600},
      {"GBK holds no Hangul", u"a한"_s, {kNone, false, kGbk, false}, false, {}, U'한'},
      {"a lone surrogate in UTF-8",
       u"a"_s + QChar(0xD800) + u"b"_s,
       {kNone, false, kUtf8, false},
       false,
       {},
       0xD800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleaning comes before framing: it trims CR and LF at the ends too, so a line ending added
    // earlier would be lost.
    const QString cleaned = CleanInput(c.typed, c.rules.keep_spaces);
    const TextFrameResult frame = TextFrame(cleaned, c.rules);
    EXPECT_EQ(frame.ok, c.ok);
    EXPECT_EQ(frame.bytes, c.bytes);
    EXPECT_EQ(frame.bad_char, c.bad);
  }
}

TEST(TextFrameTest, KeepingSpacesStillTrimsBlanksAndControlsAtTheEnds) {
  EXPECT_EQ(CleanInput(u"\r\n  a  b \t"_s, true), u"a  b"_s);
  // Without keep_spaces the inner spaces go as well, though a tab inside would stay, as the table
  // above shows.
  EXPECT_EQ(CleanInput(u"\r\n  a  b \t"_s, false), u"ab"_s);
  EXPECT_EQ(CleanInput(u" \t "_s, true), u""_s);
}

}  // namespace
