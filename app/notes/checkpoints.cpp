/*
 * Keeps marks_ in line order, which relies on Offer being called with rising lines and lets Before
 * use a binary search. Offer and Thin both keep state_bytes_ in step with the marks, counting a
 * state shared by neighbours once. The place given to Leave stands apart, outside both the cap and
 * the thinning.
 */
#include "app/notes/checkpoints.h"

#include <algorithm>

namespace notes {
namespace {

size_t BytesOf(const SavedState& state) {
  return state ? state->HeldBytes() : 0;
}

}  // namespace

void Checkpoints::Offer(int64_t line, SavedState state) {
  if (!Offered(line)) return;
  const Start last = marks_.empty() ? Start{0, nullptr} : marks_.back();
  if (state != last.state) {
    const size_t bytes = BytesOf(state);
    // From the log's start, a state of 3000 bytes asks for 6000 lines: at spacing 4096 it is
    // passed over at 4096 and kept at 8192.
    if (line - last.line < int64_t(bytes) * kLinesPerStateByte) return;
    state_bytes_ += bytes;
  }
  marks_.push_back(Start{line, std::move(state)});
  if (marks_.size() >= cap_) Thin();
}

// The places left are those on the doubled spacing; states shared by
// neighbours that are no longer neighbours are counted again.
void Checkpoints::Thin() {
  spacing_ *= 2;
  size_t kept = 0;
  state_bytes_ = 0;
  const SavedState* before = nullptr;
  for (Start& mark : marks_) {
    if (mark.line % spacing_ != 0) continue;
    if (!before || mark.state != *before) state_bytes_ += BytesOf(mark.state);
    marks_[kept] = std::move(mark);
    before = &marks_[kept].state;
    ++kept;
  }
  marks_.resize(kept);
}

void Checkpoints::Leave(int64_t line, SavedState state) {
  left_ = Start{line, std::move(state)};
}

Checkpoints::Start Checkpoints::Before(int64_t line) const {
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), line,
                                      [](int64_t l, const Start& m) { return l < m.line; });
  Start best = after == marks_.begin() ? Start{0, nullptr} : *(after - 1);
  // The initial -1 loses even to the log's start at 0, so an unset left_ is never returned.
  if (left_.line >= best.line && left_.line <= line) best = left_;
  return best;
}

void Checkpoints::Clear() {
  std::vector<Start>().swap(marks_);
  spacing_ = kEvery;
  left_ = Start{-1, nullptr};
  state_bytes_ = 0;
}

size_t Checkpoints::HeldBytes() const {
  return marks_.capacity() * sizeof(Start) + state_bytes_ + BytesOf(left_.state);
}

}  // namespace notes
