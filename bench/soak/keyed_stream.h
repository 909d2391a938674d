// A reproducible byte stream per key.
#pragma once

#include <cstddef>
#include <cstdint>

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
  void Skip(std::size_t n) {
    std::uint8_t sink[4096];
    for (std::size_t done = 0; done < n; done += sizeof sink)
      Fill(sink, n - done < sizeof sink ? n - done : sizeof sink);
  }

 private:
  std::uint64_t state_;
  std::uint64_t word_ = 0;
  int left_ = 0;
};

}  // namespace soak
