#include "app/paging/page_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace paging {

namespace {

#ifndef RAMFS_MAGIC
#define RAMFS_MAGIC 0x858458f6
#endif

int OpenUnnamed(const std::string& dir, int& error) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  error = errno;
  // Older file systems lack O_TMPFILE: a name that lives only for an instant.
  std::string name = dir + "/quillary-log-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (unlink(name.c_str()) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  fchmod(fd, 0600);
  return fd;
}

}  // namespace

std::unique_ptr<PageFile> PageFile::Open(const std::string& dir, int& error) {
  error = 0;
  const int fd = OpenUnnamed(dir, error);
  if (fd < 0) return nullptr;
  error = 0;
  return std::unique_ptr<PageFile>(new PageFile(fd));
}

PageFile::PageFile(int fd) : fd_(fd) {
  struct statfs fs;
  if (fstatfs(fd_, &fs) == 0) {
    in_memory_ =
        fs.f_type == TMPFS_MAGIC || fs.f_type == static_cast<decltype(fs.f_type)>(RAMFS_MAGIC);
  }
}

PageFile::~PageFile() {
  close(fd_);
}

int PageFile::Append(const void* data, size_t n, uint64_t& at) {
  const char* from = static_cast<const char*>(data);
  size_t done = 0;
  const uint64_t end = end_;
  while (done < n) {
    const ssize_t wrote = pwrite(fd_, from + done, n - done, off_t(end + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    // A write that makes no progress would otherwise loop for ever.
    if (wrote == 0) return EIO;
    done += size_t(wrote);
  }
  // Written back from now on, so dirty pages never pile up to where the
  // kernel makes the next write wait for them.
  sync_file_range(fd_, off_t(end), off_t(n), SYNC_FILE_RANGE_WRITE);
  at = end;
  end_ = end + n;
  return 0;
}

bool PageFile::Read(uint64_t at, void* out, size_t n) const {
  if (at + n > end_) return false;
  char* to = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd_, to + done, n - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

std::string TempDirectory() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace paging
