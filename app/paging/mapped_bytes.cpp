/*
 * Each object owns at most one anonymous mapping, which a move hands over and reset or the
 * destructor unmaps.
 */
#include "app/paging/mapped_bytes.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace paging {

MappedBytes::MappedBytes(size_t size) {
  // mmap rejects a length of zero, so such an object stays empty and tests false.
  if (size == 0) return;
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(at);
  size_ = size;
}

MappedBytes::~MappedBytes() {
  reset();
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    // The old mapping goes first; the self check keeps that from dropping the memory being
    // assigned.
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedBytes::reset() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace paging
