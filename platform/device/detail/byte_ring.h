// A bounded byte queue on one fixed buffer. Not thread-safe.
// Internal to the platform layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/types.h"

namespace platform::detail {

class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity) : buf_(capacity) {}

  std::size_t size() const { return size_; }
  std::size_t space() const { return buf_.size() - size_; }
  bool empty() const { return size_ == 0; }
  void clear() { head_ = size_ = 0; }

  // Takes at most space() bytes; returns how many it took.
  std::size_t Push(const BYTE* p, std::size_t n) {
    n = std::min(n, space());
    std::size_t tail = (head_ + size_) % buf_.size();
    std::size_t first = std::min(n, buf_.size() - tail);
    std::memcpy(buf_.data() + tail, p, first);
    std::memcpy(buf_.data(), p + first, n - first);
    size_ += n;
    return n;
  }

  std::size_t Pop(BYTE* p, std::size_t n) {
    n = std::min(n, size_);
    std::size_t first = std::min(n, buf_.size() - head_);
    std::memcpy(p, buf_.data() + head_, first);
    std::memcpy(p + first, buf_.data(), n - first);
    head_ = (head_ + n) % buf_.size();
    size_ -= n;
    return n;
  }

 private:
  std::vector<BYTE> buf_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform::detail
