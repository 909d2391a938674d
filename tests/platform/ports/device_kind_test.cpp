// What a device is, from its stat and its sysfs class: where sysfs says
// nothing (no /sys in a container), only the fixed serial majors are lines,
// so a link to a watchdog or a memory device is never taken for a port.
#include "platform/ports/detail/device_kind.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace platform::detail {
namespace {

struct stat Node(mode_t type, unsigned maj, unsigned min) {
  struct stat st {};
  st.st_mode = type | 0660;
  st.st_rdev = makedev(maj, min);
  return st;
}

TEST(DeviceKind, FromTheStatAndTheSysfsClass) {
  struct Case {
    const char* what;
    mode_t type;
    unsigned maj, min;
    const char* sysfs_class;
    DeviceKind kind;
  } cases[] = {
      {"ttyS0", S_IFCHR, 4, 64, "tty", DeviceKind::kSerial},
      {"ttyS0 without sysfs", S_IFCHR, 4, 64, "", DeviceKind::kSerial},
      {"ttyUSB0 without sysfs", S_IFCHR, 188, 0, "", DeviceKind::kSerial},
      {"ttyACM3 without sysfs", S_IFCHR, 166, 3, "", DeviceKind::kSerial},
      {"ttyAMA0 without sysfs", S_IFCHR, 204, 64, "", DeviceKind::kSerial},
      {"a dynamic major that sysfs calls tty", S_IFCHR, 242, 0, "tty", DeviceKind::kSerial},
      {"a dynamic major without sysfs", S_IFCHR, 242, 0, "", DeviceKind::kNotAPort},
      {"watchdog without sysfs", S_IFCHR, 10, 130, "", DeviceKind::kNotAPort},
      {"watchdog", S_IFCHR, 10, 130, "misc", DeviceKind::kNotAPort},
      {"/dev/null without sysfs", S_IFCHR, 1, 3, "", DeviceKind::kNotAPort},
      {"/dev/null", S_IFCHR, 1, 3, "mem", DeviceKind::kNotAPort},
      {"a serial major that sysfs puts elsewhere", S_IFCHR, 188, 0, "misc", DeviceKind::kNotAPort},
      {"tty1", S_IFCHR, 4, 1, "tty", DeviceKind::kNotAPort},
      {"tty1 without sysfs", S_IFCHR, 4, 1, "", DeviceKind::kNotAPort},
      {"/dev/console", S_IFCHR, 5, 1, "tty", DeviceKind::kNotAPort},
      {"/dev/ptmx", S_IFCHR, 5, 2, "", DeviceKind::kNotAPort},
      {"a pty master", S_IFCHR, 128, 0, "", DeviceKind::kNotAPort},
      {"/dev/pts/3", S_IFCHR, 136, 3, "", DeviceKind::kPtySlave},
      {"/dev/pts/1048579", S_IFCHR, 137, 3, "", DeviceKind::kPtySlave},
      {"a BSD pty slave", S_IFCHR, 3, 0, "", DeviceKind::kPtySlave},
      {"a file", S_IFREG, 0, 0, "", DeviceKind::kNotADevice},
      {"a fifo", S_IFIFO, 0, 0, "", DeviceKind::kNotADevice},
      {"a block device", S_IFBLK, 8, 0, "block", DeviceKind::kNotADevice},
  };
  for (const Case& c : cases) {
    const struct stat st = Node(c.type, c.maj, c.min);
    EXPECT_EQ(KindOf(st, c.sysfs_class), c.kind) << c.what;
  }
}

}  // namespace
}  // namespace platform::detail
