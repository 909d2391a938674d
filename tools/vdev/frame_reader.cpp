#include "tools/vdev/frame_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/vdev/frame_gap.h"
#include "tools/vdev/rtu_request.h"

namespace vdev {

namespace {
constexpr std::chrono::microseconds kShortRequestWait{50'000};
}  // namespace

FrameReader::Frame FrameReader::Take(End end, std::size_t size) {
  size = std::min(size, pending_.size());
  Frame frame{end, std::vector<std::uint8_t>(pending_.begin(), pending_.begin() + size)};
  pending_.erase(pending_.begin(), pending_.begin() + size);
  return frame;
}

bool FrameReader::ReadMore() {
  std::uint8_t buffer[512];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  // With nothing to read after all, this still counts as success; the callers loop and wait again.
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  pending_.insert(pending_.end(), buffer, buffer + n);
  return true;
}

FrameReader::Frame FrameReader::Next() {
  while (pending_.empty()) {
    const Wake wake = WaitFor(fd_, POLLIN, stop_);
    if (wake == Wake::kStop) return {End::kStop, {}};
    if (wake == Wake::kError || !ReadMore()) return {End::kError, {}};
  }
  const auto gap = FrameGapTimeout(fd_);
  for (;;) {
    const std::size_t need = RequestLength(pending_.data(), pending_.size());
    // A byte count past what a frame holds makes the request overlong
    // however its bytes come: all at once or a few at a time.
    const bool fits = need != 0 && need != kUntilSilence && need <= kMaxFrame;
    if (fits && pending_.size() >= need) return Take(End::kLength, need);
    if (pending_.size() >= kMaxFrame) return Take(End::kOverlong, pending_.size());
    // A request still short of its known length waits longer than the gap:
    // the console's 2 ms pause after each byte overruns 20 ms on a loaded
    // machine, and it never sends two frames closer than 100 ms.
    const auto wait = need == kUntilSilence ? gap : std::max(gap, kShortRequestWait);
    const Wake wake = WaitFor(fd_, POLLIN, stop_, wait);
    if (wake == Wake::kStop) return {End::kStop, {}};
    if (wake == Wake::kError) return {End::kError, {}};
    if (wake == Wake::kTimeout)
      return Take(need == kUntilSilence ? End::kSilence : End::kCut, pending_.size());
    if (!ReadMore()) return {End::kError, {}};
  }
}

FrameReader::End FrameReader::SkipToSilence() {
  const auto gap = FrameGapTimeout(fd_);
  pending_.clear();
  for (;;) {
    const Wake wake = WaitFor(fd_, POLLIN, stop_, gap);
    if (wake == Wake::kTimeout) return End::kSilence;
    if (wake == Wake::kStop) return End::kStop;
    if (wake == Wake::kError || !ReadMore()) return End::kError;
    pending_.clear();
  }
}

}  // namespace vdev
