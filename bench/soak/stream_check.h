// What arrived, checked against the keyed stream it was sent from: every
// byte must be the stream's next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/soak/keyed_stream.h"

namespace soak {

class StreamCheck {
 public:
  explicit StreamCheck(std::uint64_t key) : expected_(key) {}

  void Take(const std::uint8_t* data, std::size_t n);

  // Closing a port purges its unread input while its read may still
  // complete, and the same holds for output: after this, the bytes may skip
  // ahead once, and what follows the gap must still be the stream's. Not
  // loss: those bytes were in flight when the line was given up.
  void AllowGap() { gap_allowed_ = true; }

  std::uint64_t received() const { return received_; }
  std::uint64_t wrong() const { return wrong_; }
  std::uint64_t first_wrong() const { return first_wrong_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  bool Resync(KeyedStream before, const std::uint8_t* data, std::size_t n, std::size_t from);

  KeyedStream expected_;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t received_ = 0;
  std::uint64_t wrong_ = 0;
  std::uint64_t first_wrong_ = 0;
  std::uint64_t skipped_ = 0;
  bool gap_allowed_ = false;
};

}  // namespace soak
