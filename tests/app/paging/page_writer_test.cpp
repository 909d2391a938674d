/*
 * Checks that a page writer stores submitted pieces in order and reports the outcome of each one.
 * Submit hands over a numbered piece, Collect returns the results finished so far, and Drain has
 * to come before the last Collect for that to hold the rest. Between submits the test reads
 * finished pieces back through the writer's own file.
 */
#include "app/paging/page_writer.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/app/paging/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using paging::PageFile;
using paging::PageWriter;

// Drops the error code; failure shows as a null pointer, which each test asserts on.
std::unique_ptr<PageFile> NewFile(const std::string& dir) {
  int error = 0;
  return PageFile::Open(dir, error);
}

// Pieces of 64 KiB, each filled with its number.
std::vector<std::vector<char>> Pieces(int n) {
  // The fill stays distinct for up to 256 pieces, enough for the 200 used below.
  std::vector<std::vector<char>> out;
  for (int i = 0; i < n; ++i) out.emplace_back(size_t{64} << 10, char(i));
  return out;
}

TEST(PageWriter, WritesEveryPieceInOrderWhileTheOwnerReadsBackTheDoneOnes) {
  test_support::TempDir dir("page-writer");
  std::unique_ptr<PageFile> file = NewFile(dir.path());
  ASSERT_TRUE(file);
  PageWriter writer(std::move(file));
  const std::vector<std::vector<char>> pieces = Pieces(200);
  std::vector<PageWriter::Done> done;
  std::vector<char> back(pieces[0].size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    writer.Submit(i, pieces[i].data(), pieces[i].size());
    // Read back, beside the writes, what was reported written so far.
    for (const PageWriter::Done& d : writer.Collect()) {
      ASSERT_EQ(d.error, 0);
      ASSERT_TRUE(writer.File().Read(d.at, back.data(), back.size()));
      EXPECT_TRUE(back == pieces[d.id]) << d.id;
      done.push_back(d);
    }
  }
  writer.Drain();
  for (const PageWriter::Done& d : writer.Collect()) done.push_back(d);
  ASSERT_EQ(done.size(), pieces.size());
  for (size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i].id, i);
    // Offsets follow from equal sizes: piece 3 starts at 3 * 65536 = 196608.
    EXPECT_EQ(done[i].at, i * pieces[0].size());
    ASSERT_TRUE(writer.File().Read(done[i].at, back.data(), back.size()));
    EXPECT_TRUE(back == pieces[i]) << i;
  }
}

TEST(PageWriter, AFullDiskFailsThePiecesThatNoLongerFit) {
  test_support::TempDir dir("page-writer-full");
  std::unique_ptr<PageFile> file = NewFile(dir.path());
  ASSERT_TRUE(file);
  const std::vector<std::vector<char>> pieces = Pieces(8);
  std::vector<PageWriter::Done> done;
  {
    // Room for exactly five pieces, 327680 bytes: 0 to 4 succeed, 5 to 7 get EFBIG and add nothing
    // to the size. The writer is declared after the limit, so it is gone before the limit is
    // lifted.
    const FileSizeLimit limit(5 * pieces[0].size());
    ASSERT_TRUE(limit.ok());
    PageWriter writer(std::move(file));
    for (size_t i = 0; i < pieces.size(); ++i) writer.Submit(i, pieces[i].data(), pieces[i].size());
    writer.Drain();
    done = writer.Collect();
    ASSERT_EQ(writer.File().Size(), 5 * pieces[0].size());
  }
  ASSERT_EQ(done.size(), pieces.size());
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].error, i < 5 ? 0 : EFBIG) << i;
}

}  // namespace
