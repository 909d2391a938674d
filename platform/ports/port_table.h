// How a COM name reaches a device: QUILLARY_PORTS, the user's ports
// directory, then the machine's serial devices from sysfs (less the lines
// the kernel's console is on).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PortEntry {
  std::string com_name;  // "COM3"
  std::string device;    // "/dev/ttyUSB0", the link target, or a URL
};

// The whole table, in COM-number order. Reads sysfs and directories only;
// never opens or configures a device. With QUILLARY_PORTS set, only that
// directory's entries (none, with a word on stderr, when it is no readable
// directory). Otherwise a name keeps the device it was first given for as
// long as the program runs.
std::vector<PortEntry> PortTable();

// The path a name stands for: "COMn" through the table, a path as it is.
// Empty when the name maps to nothing.
std::string ResolvePortName(const std::string& name);

// The directory whose links name ports: QUILLARY_PORTS when set, else the
// user's ports directory (which need not exist). Empty when there is none.
std::string PortsDirectory();
// The user's ports directory alone, where ports added by hand are linked;
// empty in QUILLARY_PORTS mode, whose directory is the caller's, and when
// there is none.
std::string UserPortsDirectory();

// Whether `path`, its links followed, is a serial line or a pty's slave, as
// the table's classifier tells it from the path's stat alone: nothing is
// opened. False for a URL.
bool IsSerialDevice(const std::string& path);

namespace detail {

// Where the table is read from; tests point these at fake trees.
struct PortRoots {
  std::optional<std::string> ports_env;  // QUILLARY_PORTS, when set at all
  std::string user_dir;                  // the user's ports directory
  std::string sysfs_tty;                 // normally /sys/class/tty, console/active in it
  std::string dev;                       // normally /dev
};

PortRoots DefaultPortRoots();
// The table as the roots give it now. Outside QUILLARY_PORTS mode, the names
// in `given` keep their devices, and no device gets a second name.
std::vector<PortEntry> BuildPortTable(const PortRoots& roots,
                                      const std::map<unsigned, std::string>& given = {});

// Outside QUILLARY_PORTS mode: every name handed out, kept for good.
class PortNames {
 public:
  std::vector<PortEntry> Table(const PortRoots& roots);

 private:
  std::mutex mutex_;
  std::map<unsigned, std::string> given_;
};

}  // namespace detail

}  // namespace platform
