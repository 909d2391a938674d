// The byte searches against a plain search of the rendering they stand for:
// hex as "xx xx ... " in lower case, and text a unit a byte through a fold table.
#include "app/text/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Each byte takes three units, so the digits of byte i stand at 3i and 3i + 1 and its space at 3i
// + 2. The last byte gets its space too.
std::u16string HexRendering(const std::vector<std::uint8_t>& data) {
  const char16_t digits[] = u"0123456789abcdef";
  std::u16string out;
  for (const std::uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
    out += u' ';
  }
  return out;
}

// Each search resumes behind the match it found, so matches do not overlap: "aa" in "aaaaa" is
// found at 0 and 2, not at 1 or 3. An empty needle must return early, because p would never
// advance and the loop would not end.
std::vector<std::ptrdiff_t> PlainSearch(const std::u16string& text, const std::u16string& needle) {
  std::vector<std::ptrdiff_t> at;
  if (needle.empty()) return at;
  for (std::size_t p = text.find(needle); p != std::u16string::npos;
       p = text.find(needle, p + needle.size())) {
    at.push_back(std::ptrdiff_t(p));
  }
  return at;
}

// Letters fold to lower case, and 0xB5 to a unit outside the table's range.
text::FoldTable Fold() {
  text::FoldTable fold;
  for (int b = 0; b < 256; ++b) {
    fold[std::size_t(b)] = char16_t(b >= 'A' && b <= 'Z' ? b + 32 : b == 0xB5 ? 0x3BC : b);
  }
  return fold;
}

// Offsets count units of the rendering, not bytes: the second "01" is byte 5, hence 15, and "3 00
// 1" starts at the low digit of byte 1, hence 3 + 1 = 4.
TEST(ByteSearch, HexAtEachAlignment) {
  const std::vector<std::uint8_t> data = {0x01, 0x03, 0x00, 0x11, 0x00, 0x01, 0x00, 0x00, 0x00};
  struct Case {
    std::u16string needle;
    std::vector<std::ptrdiff_t> at;
  };
  const Case cases[] = {
      {u"01", {0, 15}},
      {u"3 00 1", {4}},  // starts at a low digit
      {u"1 ", {1, 10, 16}},
      {u" 0", {2, 5, 11, 14, 17, 20, 23}},
      {u"0", {0, 3, 6, 7, 12, 13, 15, 18, 19, 21, 22, 24, 25}},
      {u"00 00", {18}},  // overlaps are skipped, as a plain search does
      {u"00 ", {6, 12, 18, 21, 24}},
      {u" ", {2, 5, 8, 11, 14, 17, 20, 23, 26}},
      {u"00 00 00 00", {}},  // would run past the end
      {u"0g", {}},
      {u"01 03 00 11 00 01 00 00 00 ", {0}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::ptrdiff_t> at;
    text::HexPattern(c.needle).Find(data.data(), data.size(), at);
    // The hand-written offsets and the plain search are both checked, so an error in one of them
    // cannot hide behind the other.
    EXPECT_EQ(at, c.at) << std::string(c.needle.begin(), c.needle.end());
    EXPECT_EQ(at, PlainSearch(HexRendering(data), c.needle));
  }
}

// Only the data goes through the table, and the needle is compared as given. Byte 0xB5 folds to
// U+03BC, so the needle U+00B5 finds nothing in the same data.
TEST(ByteSearch, TextThroughTheFoldTable) {
  const text::FoldTable fold = Fold();
  struct Case {
    std::string data;
    std::u16string needle;
    std::vector<std::ptrdiff_t> at;
  };
  const Case cases[] = {
      {"AbC ab aB", u"ab", {0, 4, 7}},
      {"aaaaa", u"aa", {0, 2}},
      {"x\xb5y", u"\u03bc", {1}},  // a byte that folds out of Latin-1
      {"x\xb5y", u"\xb5", {}},
      {"ab", u"abc", {}},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), {0}},
      {"ABA", u"", {}},
  };
  for (const Case& c : cases) {
    // Copying by iterators keeps the nul inside "a\0b", which a copy up to the terminator would
    // lose.
    const std::vector<std::uint8_t> data(c.data.begin(), c.data.end());
    std::vector<std::ptrdiff_t> at;
    text::BytePattern(c.needle, fold).Find(data.data(), data.size(), at);
    EXPECT_EQ(at, c.at) << c.data;
    std::u16string folded;
    for (const std::uint8_t b : data) folded += fold[b];
    EXPECT_EQ(at, PlainSearch(folded, c.needle));
  }
}

TEST(ByteSearch, AgreesWithAPlainSearchOnRandomData) {
  const text::FoldTable fold = Fold();
  // The fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 random(3);
  // Few distinct bytes, so that patterns occur often, overlap and nearly match.
  const std::uint8_t alphabet[] = {0x00, 0x01, 0x10, 0x11, 'a', 'A', 'b', 0xB5};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> data(random() % 40);
    for (auto& b : data) b = alphabet[random() % 8];
    const std::u16string hex = HexRendering(data);
    std::u16string folded;
    for (const std::uint8_t b : data) folded += fold[b];
    // Empty data is skipped: both renderings would be empty, and the remainders below would divide
    // by zero.
    for (int pick = 0; pick < 10 && !data.empty(); ++pick) {
      const std::size_t from = random() % hex.size();
      // The needle is cut out of the rendering, so it occurs at least once and may start at a
      // digit or a space. Near the end substr returns fewer units than asked for, but at least
      // one.
      const std::u16string hex_needle = hex.substr(from, 1 + random() % 8);
      std::vector<std::ptrdiff_t> at;
      text::HexPattern(hex_needle).Find(data.data(), data.size(), at);
      EXPECT_EQ(at, PlainSearch(hex, hex_needle));
      const std::u16string text_needle = folded.substr(random() % folded.size(), 1 + random() % 4);
      at.clear();
      text::BytePattern(text_needle, fold).Find(data.data(), data.size(), at);
      EXPECT_EQ(at, PlainSearch(folded, text_needle));
    }
  }
}

TEST(ByteSearch, AsciiMeansNoHighBitAnywhere) {
  // 37 is four times eight plus five, so offsets 7 and 8 lie on both sides of an eight-byte
  // boundary and 36 is the last byte of an uneven tail.
  std::vector<std::uint8_t> data(37, 'x');
  EXPECT_TRUE(text::IsAscii(data.data(), data.size()));
  EXPECT_TRUE(text::IsAscii(data.data(), 0));
  for (std::size_t at : {std::size_t(0), std::size_t(7), std::size_t(8), std::size_t(36)}) {
    data[at] = 0x80;
    EXPECT_FALSE(text::IsAscii(data.data(), data.size())) << at;
    // Restoring the byte leaves a single high byte in each round, so each position is tested by
    // itself.
    data[at] = 'x';
  }
}

}  // namespace
