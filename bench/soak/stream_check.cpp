#include "bench/soak/stream_check.h"

#include <algorithm>

namespace soak {

namespace {

// More than any purge can discard: the tty's buffer and the port's own.
constexpr std::size_t kLongestGap = 4 << 20;
constexpr std::size_t kSearchStep = 64 << 10;  // the stream is searched a piece at a time

}  // namespace

void StreamCheck::Take(const std::uint8_t* data, std::size_t n) {
  const KeyedStream before = expected_;
  scratch_.resize(n);
  expected_.Fill(scratch_.data(), n);
  const std::size_t from =
      static_cast<std::size_t>(std::mismatch(data, data + n, scratch_.begin()).first - data);
  if (from < n && !(gap_allowed_ && Resync(before, data, n, from))) {
    if (wrong_ == 0) first_wrong_ = received_ + from;
    for (std::size_t i = from; i < n; ++i) wrong_ += data[i] != scratch_[i];
  }
  received_ += n;
}

// Looks for data[from, n) in the stream after `before` + `from` + 1 bytes.
bool StreamCheck::Resync(KeyedStream before, const std::uint8_t* data, std::size_t n,
                         std::size_t from) {
  const std::size_t needle = n - from;
  KeyedStream probe = before;
  probe.Skip(from + 1);
  std::vector<std::uint8_t> window(needle + kSearchStep);
  std::size_t held = 0;       // bytes of the stream in the window
  std::size_t window_at = 0;  // gap of window[0]
  while (window_at <= kLongestGap) {
    probe.Fill(window.data() + held, window.size() - held);
    const auto at = std::search(window.begin(), window.end(), data + from, data + n);
    if (at != window.end()) {
      const std::size_t gap = window_at + static_cast<std::size_t>(at - window.begin()) + 1;
      skipped_ += gap;
      gap_allowed_ = false;
      expected_ = before;
      expected_.Skip(n + gap);
      return true;
    }
    held = needle - 1;  // a match may straddle two pieces
    std::copy(window.end() - static_cast<std::ptrdiff_t>(held), window.end(), window.begin());
    window_at += window.size() - held;
  }
  return false;
}

}  // namespace soak
