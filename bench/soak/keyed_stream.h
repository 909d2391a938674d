// A reproducible byte stream per key, and the check of what arrived
// against it: whatever arrives must be the stream's next bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace soak {

class KeyedStream {
 public:
  explicit KeyedStream(std::uint64_t key) : state_(key * 0x9E3779B97F4A7C15ull + 1) {}

  // The next `n` bytes (xorshift64*, eight bytes a step).
  void Fill(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (left_ == 0) {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        word_ = state_ * 0x2545F4914F6CDD1Dull;
        left_ = 8;
      }
      out[i] = static_cast<std::uint8_t>(word_);
      word_ >>= 8;
      --left_;
    }
  }

 private:
  std::uint64_t state_;
  std::uint64_t word_ = 0;
  int left_ = 0;
};

class StreamCheck {
 public:
  explicit StreamCheck(std::uint64_t key) : expected_(key) {}

  void Take(const std::uint8_t* data, std::size_t n) {
    scratch_.resize(n);
    expected_.Fill(scratch_.data(), n);
    for (std::size_t i = 0; i < n; ++i) wrong_ += data[i] != scratch_[i];
    received_ += n;
  }
  std::uint64_t received() const { return received_; }
  std::uint64_t wrong() const { return wrong_; }

 private:
  KeyedStream expected_;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t received_ = 0;
  std::uint64_t wrong_ = 0;
};

}  // namespace soak
