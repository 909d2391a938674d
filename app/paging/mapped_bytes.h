// Memory straight from the kernel, so that dropping it really shrinks the
// process: the heap could keep freed blocks, or raise its threshold for
// mapping big ones, and hold the pages on.
#pragma once

#include <cstddef>

namespace paging {

class MappedBytes {
 public:
  MappedBytes() = default;
  // Throws std::bad_alloc when the kernel refuses. The pages become resident
  // only as they are written.
  explicit MappedBytes(size_t size);
  ~MappedBytes();
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace paging
