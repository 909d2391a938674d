/*
 * Checks the storage under paging: a page file that takes appended pieces and reads them back by
 * offset, and mapped memory that leaves the resident size when released. Append reports where each
 * piece landed, and Read needs that offset again. The file tests look at the directory and at this
 * process's own descriptors to see that the file has no name, and use a file-size limit to stand
 * for a full disk. A failed append must leave size, offset and earlier data as they were.
 */
#include "app/paging/page_file.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/paging/mapped_bytes.h"
#include "app/paging/resident.h"
#include "tests/app/paging/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using paging::PageFile;

// A directory that cannot be opened gives an empty list, the same as an empty one. For
// /proc/self/fd the list also holds the descriptor opendir was using, closed again by the time the
// caller looks at it.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  closedir(d);
  return out;
}

// The descriptors of this process whose file lies (or lay) in `dir`.
std::vector<struct stat> OpenFilesIn(const std::string& dir) {
  std::vector<struct stat> out;
  for (const std::string& fd : Entries("/proc/self/fd")) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + fd;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    // A prefix test: the added slash keeps /tmp/ab from matching /tmp/a. A file without a name
    // still matches, because its link target goes on showing the directory it was created in.
    if (std::string(target).rfind(dir + "/", 0) != 0) continue;
    struct stat st;
    // Goes through the /proc link to the open file itself, so it works although no directory entry
    // leads there.
    if (stat(link.c_str(), &st) == 0) out.push_back(st);
  }
  return out;
}

// Bytes that depend on both position and seed, so shifted or swapped pieces show up: seed 0 starts
// 0, 16, 32 and seed 1 starts 0, 17, 33.
std::vector<char> Pattern(size_t n, int seed) {
  std::vector<char> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = char((i * 131 + size_t(seed) * 7) >> 3);
  return out;
}

TEST(PageFile, IsPrivateAndNamelessAndReadsBackWhatWasWritten) {
  test_support::TempDir dir("page-file");
  int error = -1;
  std::unique_ptr<PageFile> file = PageFile::Open(dir.path(), error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(Entries(dir.path()).empty()) << "the file has a name others could open";
  const std::vector<struct stat> open = OpenFilesIn(dir.path());
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(open[0].st_mode));

  // Pieces of uneven sizes, read back out of order.
  const std::vector<size_t> sizes = {1, 4096, 1 << 20, 3, 70000};
  std::vector<uint64_t> where;
  uint64_t end = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::vector<char> bytes = Pattern(sizes[i], int(i));
    // Starts off zero so that the first append, whose offset is 0, has to set it.
    uint64_t at = 99;
    ASSERT_EQ(file->Append(bytes.data(), bytes.size(), at), 0);
    EXPECT_EQ(at, end);
    end += sizes[i];
    where.push_back(at);
  }
  EXPECT_EQ(file->Size(), end);
  for (size_t i = sizes.size(); i-- > 0;) {
    std::vector<char> back(sizes[i]);
    ASSERT_TRUE(file->Read(where[i], back.data(), back.size()));
    EXPECT_TRUE(back == Pattern(sizes[i], int(i))) << "piece " << i;
  }
  char past;
  EXPECT_FALSE(file->Read(end, &past, 1));
  std::vector<char> straddling(10);
  // Five of the ten bytes exist; a read that can be filled only in part must fail as a whole.
  EXPECT_FALSE(file->Read(end - 5, straddling.data(), straddling.size()));

  file.reset();
  EXPECT_TRUE(OpenFilesIn(dir.path()).empty());
}

TEST(PageFile, AFullDiskFailsTheWriteAndKeepsWhatWasWritten) {
  test_support::TempDir dir("page-file-full");
  int error = 0;
  std::unique_ptr<PageFile> file = PageFile::Open(dir.path(), error);
  ASSERT_TRUE(file) << error;
  // The limit holds for the whole process, so it is kept to this scope. The first piece leaves
  // 100000 bytes of room, too little for the second.
  const FileSizeLimit limit(300000);
  ASSERT_TRUE(limit.ok());
  const std::vector<char> first = Pattern(200000, 1);
  uint64_t at = 0;
  ASSERT_EQ(file->Append(first.data(), first.size(), at), 0);
  // Half of this one would fit: the write fails all the same.
  const std::vector<char> second = Pattern(200000, 2);
  uint64_t second_at = 12345;
  EXPECT_EQ(file->Append(second.data(), second.size(), second_at), EFBIG);
  EXPECT_EQ(second_at, 12345u);
  EXPECT_EQ(file->Size(), first.size());
  std::vector<char> back(first.size());
  ASSERT_TRUE(file->Read(0, back.data(), back.size()));
  EXPECT_TRUE(back == first);
  // What still fits is written after the first piece, not after the failed one.
  const std::vector<char> small = Pattern(1000, 3);
  ASSERT_EQ(file->Append(small.data(), small.size(), at), 0);
  EXPECT_EQ(at, first.size());
  std::vector<char> small_back(small.size());
  ASSERT_TRUE(file->Read(at, small_back.data(), small_back.size()));
  EXPECT_TRUE(small_back == small);
}

TEST(PageFile, ADirectoryThatCannotHoldItIsAnError) {
  test_support::TempDir dir("page-file-none");
  int error = 0;
  EXPECT_FALSE(PageFile::Open(dir.path() + "/missing", error));
  EXPECT_EQ(error, ENOENT);
}

TEST(MappedBytes, DroppingThemShrinksTheResidentSize) {
  const size_t size = size_t{64} << 20;
  const size_t before = paging::ResidentBytes();
  ASSERT_GT(before, 0u);
  paging::MappedBytes bytes(size);
  // Writing one byte in each 4096 is enough to make every page of that size resident.
  for (size_t i = 0; i < size; i += 4096) bytes.data()[i] = char(i);
  const size_t filled = paging::ResidentBytes();
  // Half the size, 32 MiB, is left as margin because other memory of the process also comes and
  // goes between the measurements.
  EXPECT_GE(filled, before + size / 2);
  paging::MappedBytes moved = std::move(bytes);
  EXPECT_FALSE(bytes);
  EXPECT_EQ(moved.data()[4096], char(4096));
  moved.reset();
  EXPECT_LT(paging::ResidentBytes(), filled - size / 2);
}

}  // namespace
