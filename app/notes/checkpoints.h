// Places to note from again: the noter's state before a line, saved every so
// many lines as the log is noted, so the notes of any line are made again
// from near it rather than from the log's first line.
#pragma once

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

  // Whether the state before `line` is offered at all; the log's start needs none.
  static bool Offered(int64_t line) { return line > 0 && line % kEvery == 0; }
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
  std::vector<Start> marks_;
  Start left_{-1, nullptr};
  // Each state counted once: only neighbours share one.
  size_t state_bytes_ = 0;
};

}  // namespace notes
