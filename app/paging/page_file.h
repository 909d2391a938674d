// A file of the process's own for what memory should not hold: nobody else
// can open it, and it is gone with the process (or when closed), however
// the process ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace paging {

class PageFile {
 public:
  // In `dir`, mode 0600: O_TMPFILE, or created and unlinked at once where the
  // file system lacks it. Null with `error` set when neither works.
  static std::unique_ptr<PageFile> Open(const std::string& dir, int& error);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Writes n bytes at the end and tells where they start; one writer at a
  // time, while others may read what was written before. Returns 0, or the
  // errno of the write that failed (ENOSPC, EIO, EFBIG...); the end then stays
  // where it was, so what was written before stays readable.
  int Append(const void* data, size_t n, uint64_t& at);
  // Reads back n bytes written at `at`; false when the system refuses.
  bool Read(uint64_t at, void* out, size_t n) const;
  uint64_t Size() const { return end_; }
  // A tmpfs or ramfs keeps its files in memory: paging there saves nothing.
  bool InMemory() const { return in_memory_; }

 private:
  explicit PageFile(int fd);
  int fd_;
  // Written by the writer, read by whoever reads back.
  std::atomic<uint64_t> end_{0};
  bool in_memory_ = false;
};

// $TMPDIR, or /tmp when it is unset or empty.
std::string TempDirectory();

}  // namespace paging
