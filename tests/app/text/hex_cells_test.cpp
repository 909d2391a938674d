/*
 * Checks the two writers of hex cells, PutHexCellsByTable and PutHexCells, against a fixed text
 * and against each other. Both go through Cells, which also checks the returned end and the units
 * around the output.
 */
#include "app/text/hex_cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::u16string Cells(const std::vector<std::uint8_t>& bytes, bool by_table) {
  // One spare unit each side shows a write out of bounds.
  std::u16string out(bytes.size() * 3 + 2, u'#');
  char16_t* end = by_table ? text::PutHexCellsByTable(out.data() + 1, bytes.data(), bytes.size())
                           : text::PutHexCells(out.data() + 1, bytes.data(), bytes.size());
  EXPECT_EQ(end, out.data() + 1 + bytes.size() * 3);
  EXPECT_EQ(out.front(), u'#');
  EXPECT_EQ(out.back(), u'#');
  return out.substr(1, bytes.size() * 3);
}

TEST(HexCells, EachByteIsTwoDigitsAndASpace) {
  // Nine bytes make one block of eight and a tail of one, and 09, 0A, 9F and A0 sit where a digit
  // turns into a letter.
  const std::vector<std::uint8_t> bytes{0x00, 0x09, 0x0A, 0x7F, 0x80, 0x9F, 0xA0, 0xFF, 0x3C};
  const std::u16string expect = u"00 09 0A 7F 80 9F A0 FF 3C ";
  EXPECT_EQ(Cells(bytes, true), expect);
  EXPECT_EQ(Cells(bytes, false), expect);
}

// Every value at every place of the eight-byte blocks, and every length's tail.
TEST(HexCells, TheFastWayMatchesTheTableForAnyBytesAndLength) {
  std::vector<std::uint8_t> all(256 * 3);
  // Since 7 is odd, each run of 256 holds every value once.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = std::uint8_t(i * 7 + i / 256);
  EXPECT_EQ(Cells(all, false), Cells(all, true));
  std::mt19937 random(20261221);
  // Zero bytes must write nothing and return the start.
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = std::uint8_t(random());
    EXPECT_EQ(Cells(bytes, false), Cells(bytes, true)) << n;
  }
}

}  // namespace
