/*
 * Checks text::Encode, which turns UTF-16 text into bytes of a chosen encoding, and the bytes that
 * text::LineEndingBytes gives for each line ending. When the encoding can hold the text, the
 * result is ok and carries the bytes. Otherwise it carries no bytes but the first character that
 * did not fit and its index. One table of cases covers each outcome, followed by a long text and
 * by several threads encoding at once.
 */
#include "app/text/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using text::Encode;
using text::Encoding;
using Bytes = std::vector<std::uint8_t>;

// A literal passed here ends at its first nul, so expected bytes that contain 0x00 are written as
// brace lists instead.
Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

struct SentCase {
  const char* name;
  std::u16string text;
  Encoding encoding;
  Bytes bytes;
};

TEST(EncodeTest, BytesSentForEachEncoding) {
  // The same text can be accepted by one encoding and refused by another: the seed sends a lone
  // D800 as its low byte 00, while lone surrogates are refused for UTF-8 and GBK in the next test.
  const std::vector<SentCase> cases = {
      {"ascii seed", u"AT+1\r", Encoding::kSeed, B("AT+1\r")},
      {"ascii utf-8", u"AT+1\r", Encoding::kUtf8, B("AT+1\r")},
      {"ascii gbk", u"AT+1\r", Encoding::kGbk, B("AT+1\r")},
      {"empty", u"", Encoding::kGbk, {}},
      // The seed keeps the low byte of each unit: U+4F60 -> 0x60, U+597D -> 0x7D.
      {"mixed seed", u"hello world 你好", Encoding::kSeed, B("hello world \x60\x7D")},
      {"mixed utf-8", u"hello world 你好", Encoding::kUtf8,
       B("hello world \xE4\xBD\xA0\xE5\xA5\xBD")},
      {"mixed gbk", u"hello world 你好", Encoding::kGbk, B("hello world \xC4\xE3\xBA\xC3")},
      {"cjk gbk", u"中文", Encoding::kGbk, B("\xD6\xD0\xCE\xC4")},
      {"cjk seed", u"中", Encoding::kSeed, {0x2D}},
      {"latin-1 seed", u"é", Encoding::kSeed, {0xE9}},
      {"latin-1 utf-8", u"é", Encoding::kUtf8, B("\xC3\xA9")},
      {"latin-1 gbk", u"é", Encoding::kGbk, B("\xA8\xA6")},
      {"euro gbk", u"€", Encoding::kGbk, {0x80}},
      {"emoji utf-8", u"😀", Encoding::kUtf8, B("\xF0\x9F\x98\x80")},
      // U+1F600 is D83D DE00 in UTF-16: the seed sends 3D 00.
      {"emoji seed", u"😀", Encoding::kSeed, {0x3D, 0x00}},
      {"lone surrogate seed", std::u16string(1, char16_t(0xD800)), Encoding::kSeed, {0x00}},
  };
  for (const SentCase& c : cases) {
    const text::EncodeResult r = Encode(c.text, c.encoding);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.bytes, c.bytes) << c.name;
  }
}

struct RefusedCase {
  const char* name;
  std::u16string text;
  Encoding encoding;
  // This is a position in the text, not in the output: "中文" takes four bytes in GBK, yet the emoji
  // behind it is reported at 2.
  std::size_t index;
  // A surrogate pair is reported as the code point it forms, D83D DE00 as 0x1F600, and a lone
  // surrogate as its own value.
  char32_t bad;
};

TEST(EncodeTest, RefusesAtTheFirstCharacterTheEncodingCannotHold) {
  const char16_t high = 0xD83D, low = 0xDE00;
  // Only the first offender counts: in "ab😀c😁" that is index 2, not 5. In a reversed pair the low
  // half comes first and is already wrong by itself.
  const std::vector<RefusedCase> cases = {
      {"emoji gbk", u"ab😀c😁", Encoding::kGbk, 2, 0x1F600},
      {"emoji after cjk gbk", u"中文😁", Encoding::kGbk, 2, 0x1F601},
      {"byte order mark gbk", u"\uFEFFa", Encoding::kGbk, 0, 0xFEFF},
      {"lone low utf-8", std::u16string{u'a', low, u'b'}, Encoding::kUtf8, 1, 0xDE00},
      {"high before ascii utf-8", std::u16string{high, u'A'}, Encoding::kUtf8, 0, 0xD83D},
      {"high at the end utf-8", std::u16string{u'a', u'b', high}, Encoding::kUtf8, 2, 0xD83D},
      {"reversed pair utf-8", std::u16string{u'x', low, high}, Encoding::kUtf8, 1, 0xDE00},
      {"lone low gbk", std::u16string{u'中', low}, Encoding::kGbk, 1, 0xDE00},
      {"high at the end gbk", std::u16string{u'a', high}, Encoding::kGbk, 1, 0xD83D},
  };
  for (const RefusedCase& c : cases) {
    const text::EncodeResult r = Encode(c.text, c.encoding);
    EXPECT_FALSE(r.ok) << c.name;
    // The characters before the bad one must not come back as a partial result.
    EXPECT_TRUE(r.bytes.empty()) << c.name;
    EXPECT_EQ(r.bad_index, c.index) << c.name;
    EXPECT_EQ(r.bad_char, c.bad) << c.name;
  }
}

TEST(EncodeTest, LongTextComesOutWhole) {
  // Far past any first guess at the output's size.
  std::u16string many;
  std::string expected;
  // Each round adds three units and seven bytes, so 15000 units become 35000 bytes.
  for (int i = 0; i < 5000; ++i) {
    many += u"好😀";
    expected += "\xE5\xA5\xBD\xF0\x9F\x98\x80";
  }
  const text::EncodeResult r = Encode(many, Encoding::kUtf8);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, B(expected));
}

TEST(EncodeTest, ThreadsEncodeAtOnce) {
  // Each call must use a conversion state of its own.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 300; ++i) {
        // Neighbouring threads differ in encoding in the same round, so a state shared between
        // calls would be likely to give wrong bytes.
        const bool gbk = (i + t) % 2 == 0;
        const text::EncodeResult r = Encode(u"你好", gbk ? Encoding::kGbk : Encoding::kUtf8);
        const Bytes want = gbk ? B("\xC4\xE3\xBA\xC3") : B("\xE4\xBD\xA0\xE5\xA5\xBD");
        if (!r.ok || r.bytes != want) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(LineEndingTest, BytesOfEachEnding) {
  // The results are compared as C strings, by content. EXPECT_EQ would compare the pointers.
  EXPECT_STREQ(text::LineEndingBytes(text::LineEnding::kNone), "");
  EXPECT_STREQ(text::LineEndingBytes(text::LineEnding::kCr), "\r");
  EXPECT_STREQ(text::LineEndingBytes(text::LineEnding::kLf), "\n");
  EXPECT_STREQ(text::LineEndingBytes(text::LineEnding::kCrLf), "\r\n");
}

}  // namespace
