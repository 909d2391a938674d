#include "app/notes/block_cache.h"

#include <gtest/gtest.h>

namespace {

TEST(BlockCacheTest, DropsTheLeastRecentlyUsedPastTheBudgetButNeverThePinnedOrTheNewest) {
  notes::BlockCache<int> cache(300);
  cache.Put(0, 10, 100);
  cache.Put(1, 11, 100);
  cache.Put(2, 12, 100);
  ASSERT_NE(cache.Find(0), nullptr);  // 1 is now the least recently used
  cache.Put(3, 13, 100);
  EXPECT_EQ(cache.Find(1), nullptr);
  ASSERT_NE(cache.Find(0), nullptr);
  EXPECT_EQ(*cache.Find(0), 10);
  ASSERT_NE(cache.Find(3), nullptr);

  // Pinned, the last two stay however big; the one just put stays too.
  cache.PinFrom(2);
  cache.Resize(3, 250);
  EXPECT_EQ(cache.Find(0), nullptr);
  EXPECT_NE(cache.Find(2), nullptr);
  EXPECT_NE(cache.Find(3), nullptr);
  cache.Put(1, 21, 500);
  EXPECT_NE(cache.Find(1), nullptr);
  EXPECT_NE(cache.Find(2), nullptr);
  EXPECT_NE(cache.Find(3), nullptr);
  cache.Put(0, 20, 10);
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_EQ(*cache.Find(0), 20);

  // Put again, a block takes the place of the one it replaces.
  cache.Put(0, 30, 10);
  EXPECT_EQ(*cache.Find(0), 30);
  cache.Clear();
  EXPECT_EQ(cache.Find(2), nullptr);
  EXPECT_EQ(cache.HeldBytes(), 0u);
}

}  // namespace
