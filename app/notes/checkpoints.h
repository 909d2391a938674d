// Places to note from again: the noter's state before a line, saved every so
// many lines as the log is noted, so the notes of any line are made again
// from near it rather than from the log's first line. Past a cap every other
// place goes and the spacing doubles, so a days-long log's places stay
// bounded and a replay starts at most that much further back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/notes/noter_state.h"

namespace notes {

class Checkpoints {
 public:
  static constexpr int64_t kEvery = 4096;
  // A state unlike the last one kept waits this many lines per byte it holds:
  // a noter that remembers much is saved less often, so states never cost
  // more than a fraction of a byte a line.
  static constexpr int64_t kLinesPerStateByte = 2;
  // A quarter of a billion lines at the first spacing.
  static constexpr size_t kCap = size_t{1} << 16;

  // `cap`: the places kept before they thin out, lowered by tests.
  explicit Checkpoints(size_t cap = kCap) : cap_(std::max<size_t>(cap, 2)) {}

  // Whether the state before `line` is offered at all; the log's start needs none.
  bool Offered(int64_t line) const { return line > 0 && line % spacing_ == 0; }
  int64_t Spacing() const { return spacing_; }
  // The state before `line`, lines in order: kept, or left out by the rule above.
  void Offer(int64_t line, SavedState state);
  // One more place, where a replay stopped, so the next one can go on from
  // there; only the newest is kept.
  void Leave(int64_t line, SavedState state);

  struct Start {
    int64_t line;
    SavedState state;
  };
  // The latest place at or before `line`.
  Start Before(int64_t line) const;
  size_t Count() const { return marks_.size(); }

  void Clear();
  size_t HeldBytes() const;

 private:
  void Thin();

  size_t cap_;
  int64_t spacing_ = kEvery;
  std::vector<Start> marks_;
  Start left_{-1, nullptr};
  // Each state counted once: only neighbours share one.
  size_t state_bytes_ = 0;
};

}  // namespace notes
