// How a COM name reaches a device: QUILLARY_PORTS, the user's ports
// directory, then the machine's serial devices from sysfs.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct PortEntry {
  std::string com_name;  // "COM3"
  std::string device;    // "/dev/ttyUSB0", or the link target
};

// The whole table, in COM-number order. Reads sysfs and directories only;
// never opens or configures a device.
std::vector<PortEntry> PortTable();

// The path a name stands for: "COMn" through the table, a path as it is.
// Empty when the name maps to nothing.
std::string ResolvePortName(const std::string& name);

}  // namespace platform
