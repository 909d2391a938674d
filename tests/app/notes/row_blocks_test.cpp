#include "app/notes/row_blocks.h"

#include <gtest/gtest.h>

namespace {

TEST(RowBlocksTest, RowsBeforeEachBlockAndInIt) {
  constexpr int64_t B = notes::RowBlocks::kLines;
  notes::RowBlocks rows;
  // Line i has i % 3 rows: two whole blocks and a part of a third.
  auto rows_of = [](int64_t line) { return line % 3; };
  auto sum = [&](int64_t from, int64_t to) {
    int64_t n = 0;
    for (int64_t l = from; l < to; ++l) n += rows_of(l);
    return n;
  };
  const int64_t lines = 2 * B + 10;
  for (int64_t l = 0; l < lines; ++l) rows.Add(rows_of(l));
  EXPECT_EQ(rows.Lines(), lines);
  EXPECT_EQ(rows.Total(), sum(0, lines));
  const struct {
    int64_t block;
    int64_t before, in;
  } cases[] = {{0, 0, sum(0, B)},
               {1, sum(0, B), sum(B, 2 * B)},
               {2, sum(0, 2 * B), sum(2 * B, lines)},
               {3, sum(0, lines), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(rows.Before(c.block), c.before);
    EXPECT_EQ(rows.In(c.block), c.in);
  }
  rows.Clear();
  EXPECT_EQ(rows.Total(), 0);
  EXPECT_EQ(rows.Before(0), 0);
  EXPECT_EQ(rows.HeldBytes(), 0u);
}

}  // namespace
