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

namespace detail {

// Where the table is read from; tests point these at fake trees.
struct PortRoots {
  std::string ports_env;  // QUILLARY_PORTS, empty when unset
  std::string user_dir;   // the user's ports directory
  std::string sysfs_tty;  // normally /sys/class/tty
  std::string dev;        // normally /dev
};

PortRoots DefaultPortRoots();
std::vector<PortEntry> BuildPortTable(const PortRoots& roots);
// n for "COMn" (n >= 1, no sign or leading zero), else 0.
unsigned ComNumber(const std::string& name);
// "ttyS2" before "ttyS10".
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace detail

}  // namespace platform
