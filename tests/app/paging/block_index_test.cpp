// The index over a growing sequence, thinned out once, twice and many times:
// every look-up lands on an entry holding its own position's value, at most a
// block before what it asks for and within the finest block at the newest
// positions, and its memory never passes what the cap allows.
#include "app/paging/block_index.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Ascending with the position, as rows and line numbers are.
size_t ValueAt(size_t pos) {
  return pos * 5 + pos % 5 + 1;
}

struct IndexCase {
  const char* name;
  size_t base;
  size_t cap;
  size_t positions;
  size_t coarsest;  // the block at the end
};

// Every position below `end`, looked up both ways.
void ExpectLookUps(const paging::BlockIndex<size_t>& index, size_t base, size_t cap, size_t end) {
  const size_t block = index.Block();
  // The newest block's worth or the least tail, as far as the cap holds.
  using Index = paging::BlockIndex<size_t>;
  const size_t fine = std::min(std::max(block, Index::kFineTail * base), cap / 2 * base);
  for (size_t pos = 0; pos < end; ++pos) {
    const auto hit = index.AtOrBefore(pos);
    ASSERT_LE(hit.pos, pos);
    ASSERT_EQ(hit.pos % base, 0u) << pos;
    ASSERT_EQ(hit.value, ValueAt(hit.pos)) << pos;
    ASSERT_LT(pos - hit.pos, block) << pos;
    if (end - pos <= fine) {
      ASSERT_LT(pos - hit.pos, base) << pos;
    }
    const auto by_value = [](size_t key, const Index::Hit& h) { return key < h.value; };
    const auto found = index.LastNotAfter(ValueAt(pos), by_value);
    ASSERT_EQ(found.pos, hit.pos) << pos;
    ASSERT_EQ(found.value, hit.value) << pos;
    // Ordered by what each entry's position gives, as rows with notes are.
    const auto by_pos = [](size_t key, const Index::Hit& h) { return key < 3 * ValueAt(h.pos); };
    ASSERT_EQ(index.LastNotAfter(3 * ValueAt(pos), by_pos).pos, hit.pos) << pos;
  }
  EXPECT_EQ(
      index.LastNotAfter(size_t{0}, [](size_t k, const Index::Hit& h) { return k < h.value; }).pos,
      0u);
}

void Fill(paging::BlockIndex<size_t>& index, size_t from, size_t to) {
  for (size_t pos = from; pos < to; ++pos) {
    if (index.Due(pos)) index.Add(ValueAt(pos));
  }
}

TEST(BlockIndex, LooksUpExactlyHoweverOftenItCoarsened) {
  const IndexCase cases[] = {
      {"never full", 64, 1 << 18, 64 * 300, 64},
      {"full, not yet past", 4, 8, 4 * 8, 4},
      {"once", 4, 8, 4 * 8 + 1, 8},
      {"twice", 4, 8, 4 * 16 + 1, 16},
      {"many times, the smallest cap", 1, 2, 5000, 4096},
      {"an odd cap", 3, 5, 3000, 768},
      {"many times", 64, 16, 64 * 5000, 64 * 512},
      {"a tail longer than the block", 64, 256, 64 * 300, 128},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    paging::BlockIndex<size_t> index(c.base, c.cap);
    EXPECT_TRUE(index.Empty());
    // Looked at while it grows, as the view does.
    size_t filled = 0;
    for (size_t end : {c.positions / 3 + 1, c.positions / 2 + 1, c.positions}) {
      Fill(index, filled, end);
      filled = end;
      ExpectLookUps(index, c.base, c.cap, end);
    }
    EXPECT_EQ(index.Block(), c.coarsest);
    EXPECT_LE(index.HeldBytes(), 2 * c.cap * sizeof(size_t));
  }
}

TEST(BlockIndex, ClearGivesTheMemoryBackAndStartsFine) {
  paging::BlockIndex<size_t> index(8, 4);
  Fill(index, 0, 8 * 100);
  ASSERT_GT(index.Block(), 8u);
  index.Clear();
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(index.HeldBytes(), 0u);
  EXPECT_EQ(index.Block(), 8u);
  Fill(index, 0, 8 * 4);
  EXPECT_EQ(index.Block(), 8u);
  ExpectLookUps(index, 8, 4, 8 * 4);
  Fill(index, 8 * 4, 8 * 40);
  ExpectLookUps(index, 8, 4, 8 * 40);
}

}  // namespace
