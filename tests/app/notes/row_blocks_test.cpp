#include "app/notes/row_blocks.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t B = notes::RowBlocks::kLines;

// Line i has i % 3 rows.
int64_t RowsOf(int64_t line) {
  return line % 3;
}
int64_t Sum(int64_t from, int64_t to) {
  int64_t n = 0;
  for (int64_t l = from; l < to; ++l) n += RowsOf(l);
  return n;
}

TEST(RowBlocksTest, RowsBeforeEachBlockAndInIt) {
  notes::RowBlocks rows;
  // Two whole blocks and a part of a third.
  const int64_t lines = 2 * B + 10;
  for (int64_t l = 0; l < lines; ++l) rows.Add(RowsOf(l));
  EXPECT_EQ(rows.Lines(), lines);
  EXPECT_EQ(rows.Total(), Sum(0, lines));
  const struct {
    int64_t block;
    int64_t before, in;
  } cases[] = {{0, 0, Sum(0, B)},
               {1, Sum(0, B), Sum(B, 2 * B)},
               {2, Sum(0, 2 * B), Sum(2 * B, lines)},
               {3, Sum(0, lines), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(rows.AtOrBefore(c.block).block, c.block);
    EXPECT_EQ(rows.AtOrBefore(c.block).before, c.before);
    EXPECT_EQ(rows.In(c.block), c.in);
  }
  rows.Clear();
  EXPECT_EQ(rows.Total(), 0);
  EXPECT_EQ(rows.AtOrBefore(0).before, 0);
  EXPECT_EQ(rows.HeldBytes(), 0u);
}

// Thinned out past its cap, a look-up lands on a block kept at or before the
// one asked for, with the rows before that block exact; a block's own rows
// are told only where both its ends are kept; and memory stays bounded.
TEST(RowBlocksTest, ThinnedOutTheyLandOnAKeptBlockWithItsRowsExact) {
  for (const size_t cap : {size_t{4}, size_t{64}}) {
    SCOPED_TRACE(cap);
    notes::RowBlocks rows(cap);
    const int64_t lines = 3000 * B + 17;
    size_t most_held = 0;
    for (int64_t l = 0; l < lines; ++l) {
      rows.Add(RowsOf(l));
      most_held = std::max(most_held, rows.HeldBytes());
    }
    // The coarse entries and the newest ones' tail, each within the cap.
    EXPECT_LE(most_held, 2 * cap * sizeof(int64_t));
    int64_t thinned = 0;
    for (int64_t block = 0; block <= lines / B + 1; ++block) {
      const notes::RowBlocks::Known known = rows.AtOrBefore(block);
      ASSERT_LE(known.block, block);
      ASSERT_EQ(known.before, Sum(0, std::min(known.block * B, lines))) << block;
      const int64_t in = rows.In(block);
      if (known.block != block) {
        ++thinned;
        ASSERT_EQ(in, -1) << block;
      } else if (in >= 0) {
        ASSERT_EQ(in, Sum(std::min(block * B, lines), std::min((block + 1) * B, lines))) << block;
      }
    }
    EXPECT_GT(thinned, 2000);
    // The newest blocks, where a log is mostly looked at, stay apart.
    EXPECT_EQ(rows.AtOrBefore(lines / B).block, lines / B);
    EXPECT_EQ(rows.AtOrBefore(lines / B - 1).block, lines / B - 1);
  }
}

}  // namespace
