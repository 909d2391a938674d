// What a path names, told from its stat alone, without opening it: opening
// some character devices has effects of its own (a watchdog arms, /dev/ptmx
// makes a new pty).
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::detail {

enum class DeviceKind {
  kNotADevice,  // a file, a pipe: opens, but is no comm handle
  kSerial,      // a tty of a real line (UART, USB adapter)
  kPtySlave,    // the slave end of a pseudo-terminal
  kNotAPort,    // /dev/null, /dev/ptmx, a console, any device outside the tty class
};

DeviceKind KindOf(const struct stat& st);
// The same, with the device's sysfs class given: "tty", another class, or
// empty where sysfs has no entry for it (no /sys in a container).
DeviceKind KindOf(const struct stat& st, const std::string& sysfs_class);

// The number n of /dev/pts/n for a pty slave's device number.
unsigned PtyIndex(dev_t rdev);

}  // namespace platform::detail
