// Which processes have a device open, found the way fuser finds them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::detail {

// Processes other than this one with an open descriptor on the device at
// `path`. A pty slave is matched on its filesystem and device number, so
// that a pty of another devpts instance is not taken for ours; any other
// device on its number alone, so that a holder through another node of it (a
// container's /dev, a node made with mknod) is seen. A process that also
// holds the pty's master end is the far end of the line, not a user of the
// port, and is left out. Only processes whose descriptors we may read are
// seen: every one as root, one's own otherwise. Empty when `path` is no
// character device. Inside a HolderSnapshot of this thread, asked of its
// picture instead of a walk of /proc.
std::vector<pid_t> PortHolders(const std::string& path);

enum class Holding { kHolds, kHoldsNot, kUnknown };

// Whether process `pid` has the device at `path` open, matched as above (the
// far end counts). kUnknown when its descriptors cannot be read (another
// user's) or `path` is no character device. Always looked up afresh.
Holding HoldingOf(pid_t pid, const std::string& path);

// The character devices every other process had open at one moment: one
// walk of /proc that answers PortHolders for any number of devices.
class HolderPicture {
 public:
  static HolderPicture Take();
  // As PortHolders would have found them when the picture was taken.
  std::vector<pid_t> HoldersOf(const std::string& path) const;

  struct OpenDevice {
    dev_t dev;   // of the filesystem the node is on
    dev_t rdev;  // the device itself
  };
  struct Process {
    pid_t pid;
    std::vector<OpenDevice> devices;
    std::vector<unsigned> masters;  // indexes of the ptys whose master it has
  };

 private:
  std::vector<Process> processes_;  // those with a character device open
};

}  // namespace platform::detail
