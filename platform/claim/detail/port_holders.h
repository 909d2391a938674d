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
// character device.
std::vector<pid_t> PortHolders(const std::string& path);

enum class Holding { kHolds, kHoldsNot, kUnknown };

// Whether process `pid` has the device at `path` open, matched as above (the
// far end counts). kUnknown when its descriptors cannot be read (another
// user's) or `path` is no character device.
Holding HoldingOf(pid_t pid, const std::string& path);

}  // namespace platform::detail
