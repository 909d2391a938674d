// One walk of the processes for a run of opens. Each open first looks for
// other programs that have the device open, which walks every process's
// descriptors in /proc: a third of a second among 5,000 processes. While a
// HolderSnapshot lives, the opens and port checks of the thread that made it
// ask a picture of every process's devices instead, taken at the first of
// them and shared by the rest. Only the holder look-up is shared: each open
// still reads its name's UUCP lock as it stands then and takes its own
// flock. Other threads, and this one once the snapshot is gone, walk
// afresh. Our own descriptors are never in the picture: a port the run has
// opened is ours, not held.
#pragma once

#include <memory>

namespace platform {

namespace detail {
struct HolderScope;
}

class HolderSnapshot {
 public:
  // Walks nothing yet: a run that opens no device costs nothing.
  HolderSnapshot();
  // In the thread that made it, innermost first (as a block's local).
  ~HolderSnapshot();
  HolderSnapshot(const HolderSnapshot&) = delete;
  HolderSnapshot& operator=(const HolderSnapshot&) = delete;

 private:
  std::unique_ptr<detail::HolderScope> scope_;
};

}  // namespace platform
