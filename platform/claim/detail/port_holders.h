// Which processes have a device open, found the way fuser finds them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::detail {

// Processes other than this one with an open descriptor on the device at
// `path` (same filesystem and device number, so a pty of another devpts
// instance is not taken for ours). A process that also holds the pty's
// master end is the far end of the line, not a user of the port, and is left
// out. Only processes whose descriptors we may read are seen: every one as
// root, one's own otherwise. Empty when `path` is no character device.
std::vector<pid_t> PortHolders(const std::string& path);

}  // namespace platform::detail
