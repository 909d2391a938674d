/*
 * Reads and sets tty settings through the termios2 ioctls; failure is ioctl's own, with errno set.
 */
#include "platform/termios2.h"

#include <sys/ioctl.h>

namespace platform::detail {

namespace {
constexpr unsigned long kTcgets2 = _IOR('T', 0x2A, Termios2);
constexpr unsigned long kTcsets2 = _IOW('T', 0x2B, Termios2);
// _IOR and _IOW encode this size, so another layout would change the request numbers.
static_assert(sizeof(Termios2) == 44, "kernel termios2 layout");
}  // namespace

int GetTermios2(int fd, Termios2* t) {
  return ioctl(fd, kTcgets2, t);
}
int SetTermios2(int fd, const Termios2& t) {
  return ioctl(fd, kTcsets2, &t);
}

}  // namespace platform::detail
