#include "app/paging/read_back.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using paging::PageFile;
using paging::ReadBack;

constexpr size_t kPiece = 4096;

// A file of pieces, each filled with its own number.
class ReadBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    file_ = PageFile::Open(dir_.path(), error);
    ASSERT_TRUE(file_) << error;
    for (int k = 0; k < 10; ++k) {
      const std::vector<char> piece(kPiece, char('a' + k));
      uint64_t at = 0;
      ASSERT_EQ(file_->Append(piece.data(), piece.size(), at), 0);
    }
  }
  ReadBack::Held Get(ReadBack& cache, size_t k) { return cache.Get(k, *file_, k * kPiece, kPiece); }
  static bool Holds(const char* data, size_t k) {
    for (size_t i = 0; i < kPiece; ++i) {
      if (data[i] != char('a' + k)) return false;
    }
    return true;
  }

  test_support::TempDir dir_{"read-back"};
  std::unique_ptr<PageFile> file_;
};

TEST_F(ReadBackTest, KeepsRecentPiecesAndAPinnedOneWhateverIsReadAfter) {
  ReadBack cache(kPiece, 3);
  const ReadBack::Held pinned = Get(cache, 7);
  ASSERT_TRUE(pinned.data && Holds(pinned.data, 7));
  cache.Pin(pinned.slot);
  // Walk the whole file twice, as a search or a save does.
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < 10; ++k) {
      const ReadBack::Held held = Get(cache, k);
      ASSERT_TRUE(held.data);
      EXPECT_TRUE(Holds(held.data, k)) << k;
    }
  }
  EXPECT_TRUE(Holds(pinned.data, 7));
  EXPECT_LE(cache.HeldBytes(), 3 * kPiece + 1024);
  // The piece used last is still held: asked again, it comes from the same slot.
  const ReadBack::Held last = Get(cache, 9);
  EXPECT_EQ(Get(cache, 9).data, last.data);
  cache.Unpin(pinned.slot);
  cache.Clear();
  EXPECT_EQ(cache.HeldBytes(), 0u);
}

TEST_F(ReadBackTest, PinningEverySlotMakesRoomRatherThanOverwriting) {
  ReadBack cache(kPiece, 2);
  std::vector<ReadBack::Held> held;
  for (size_t k = 0; k < 4; ++k) {
    held.push_back(Get(cache, k));
    ASSERT_TRUE(held.back().data);
    cache.Pin(held.back().slot);
  }
  for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(Holds(held[k].data, k)) << k;
}

TEST_F(ReadBackTest, APieceBeyondTheFileIsNull) {
  ReadBack cache(kPiece, 2);
  EXPECT_EQ(cache.Get(10, *file_, 10 * kPiece, kPiece).data, nullptr);
  EXPECT_EQ(cache.Get(0, *file_, 0, kPiece * 2).data, nullptr);
  // A failed read leaves nothing behind that a later Get would take for the piece.
  const ReadBack::Held good = Get(cache, 0);
  ASSERT_TRUE(good.data);
  EXPECT_TRUE(Holds(good.data, 0));
}

}  // namespace
