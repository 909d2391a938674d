/*
 * Walks a newest-first deque with the index at_; the first step back saves the typed line.
 */
#include "app/panel/send_history.h"

void SendHistory::Sent(const HistoryFrame& frame) {
  at_ = -1;
  // Auto-send repeats one frame: that is one entry, not a hundred.
  if (!frames_.empty() && frames_.front() == frame) return;
  frames_.push_front(frame);
  if (frames_.size() > kLimit) frames_.pop_back();
}

std::optional<HistoryFrame> SendHistory::Older(const HistoryFrame& typing) {
  if (at_ + 1 >= long(frames_.size())) return std::nullopt;
  if (at_ < 0) typing_ = typing;
  return frames_[size_t(++at_)];
}

std::optional<HistoryFrame> SendHistory::Newer() {
  if (at_ < 0) return std::nullopt;
  // Stepping from 0 lands on -1, which hands back the saved line.
  return --at_ < 0 ? typing_ : frames_[size_t(at_)];
}
