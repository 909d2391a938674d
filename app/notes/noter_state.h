// What a noter remembers of the lines it has noted, saved so that noting can
// start again from there: the notes of a line depend on the lines before it
// only through this.
#pragma once

#include <cstddef>
#include <memory>

namespace notes {

class NoterState {
 public:
  virtual ~NoterState() = default;
  // Memory the state holds, for the notes' own count.
  virtual size_t HeldBytes() const = 0;
};

// Shared and never changed: a noter that remembers nothing new between two
// saves hands out the same one again. Null is the state at the log's start.
using SavedState = std::shared_ptr<const NoterState>;

}  // namespace notes
