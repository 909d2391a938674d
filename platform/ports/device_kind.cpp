#include "platform/ports/detail/device_kind.h"

#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::detail {

namespace {

// Device numbers fixed by the kernel's devices.txt.
constexpr unsigned kBsdPtySlave = 3;
constexpr unsigned kVirtualConsole = 4;  // minors 64 and up are ttyS
constexpr unsigned kTtyAux = 5;          // /dev/tty, /dev/console, /dev/ptmx
constexpr unsigned kBsdPtyMaster = 2;
constexpr unsigned kPtyMasterFirst = 128, kPtyMasterLast = 135;
constexpr unsigned kPtySlaveFirst = 136, kPtySlaveLast = 143;

// The sysfs class of a character device; empty when sysfs does not list it
// (pty slaves are not listed).
std::string SysfsClass(dev_t rdev) {
  std::string link = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                     std::to_string(minor(rdev)) + "/subsystem";
  char resolved[PATH_MAX];
  if (!realpath(link.c_str(), resolved)) return {};
  const char* slash = std::strrchr(resolved, '/');
  return slash ? slash + 1 : resolved;
}

}  // namespace

DeviceKind KindOf(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return DeviceKind::kNotADevice;
  const unsigned maj = major(st.st_rdev);
  if (maj == kBsdPtySlave || (maj >= kPtySlaveFirst && maj <= kPtySlaveLast))
    return DeviceKind::kPtySlave;
  if (maj == kTtyAux || maj == kBsdPtyMaster || (maj >= kPtyMasterFirst && maj <= kPtyMasterLast))
    return DeviceKind::kNotAPort;
  if (maj == kVirtualConsole && minor(st.st_rdev) < 64) return DeviceKind::kNotAPort;
  std::string cls = SysfsClass(st.st_rdev);
  if (!cls.empty() && cls != "tty") return DeviceKind::kNotAPort;
  return DeviceKind::kSerial;
}

unsigned PtyIndex(dev_t rdev) {
  // The kernel numbers slaves from 136:0 with 20-bit minors.
  if (major(rdev) < kPtySlaveFirst) return minor(rdev);
  return ((major(rdev) - kPtySlaveFirst) << 20) + minor(rdev);
}

}  // namespace platform::detail
