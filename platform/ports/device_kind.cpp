#include "platform/ports/detail/device_kind.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace platform::detail {

namespace {

// Device numbers fixed by the kernel's devices.txt.
constexpr unsigned kBsdPtySlave = 3;
constexpr unsigned kVirtualConsole = 4;  // minors 64 and up are ttyS
constexpr unsigned kTtyAux = 5;          // /dev/tty, /dev/console, /dev/ptmx
constexpr unsigned kBsdPtyMaster = 2;
constexpr unsigned kPtyMasterFirst = 128, kPtyMasterLast = 135;
constexpr unsigned kPtySlaveFirst = 136, kPtySlaveLast = 143;

// Serial lines with a fixed major: ttyS, the multiport boards, ttyACM,
// ttyUSB, ttyAMA and the other low-density UARTs, rfcomm. Drivers with a
// dynamic major cannot be told without sysfs and are left out.
constexpr unsigned kSerialMajors[] = {19,  22,  24,  32,  46,  48,  57,  71,  75,  78,  105, 112,
                                      148, 154, 156, 164, 166, 172, 174, 188, 204, 208, 216, 224};

bool KnownSerialMajor(unsigned maj, unsigned min) {
  if (maj == kVirtualConsole) return min >= 64;
  return std::find(std::begin(kSerialMajors), std::end(kSerialMajors), maj) !=
         std::end(kSerialMajors);
}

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
  return KindOf(st, SysfsClass(st.st_rdev));
}

DeviceKind KindOf(const struct stat& st, const std::string& sysfs_class) {
  if (!S_ISCHR(st.st_mode)) return DeviceKind::kNotADevice;
  const unsigned maj = major(st.st_rdev);
  if (maj == kBsdPtySlave || (maj >= kPtySlaveFirst && maj <= kPtySlaveLast))
    return DeviceKind::kPtySlave;
  if (maj == kTtyAux || maj == kBsdPtyMaster || (maj >= kPtyMasterFirst && maj <= kPtyMasterLast))
    return DeviceKind::kNotAPort;
  if (maj == kVirtualConsole && minor(st.st_rdev) < 64) return DeviceKind::kNotAPort;
  if (sysfs_class.empty())
    return KnownSerialMajor(maj, minor(st.st_rdev)) ? DeviceKind::kSerial : DeviceKind::kNotAPort;
  return sysfs_class == "tty" ? DeviceKind::kSerial : DeviceKind::kNotAPort;
}

unsigned PtyIndex(dev_t rdev) {
  // The kernel numbers slaves from 136:0 with 20-bit minors.
  if (major(rdev) < kPtySlaveFirst) return minor(rdev);
  return ((major(rdev) - kPtySlaveFirst) << 20) + minor(rdev);
}

}  // namespace platform::detail
