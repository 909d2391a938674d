// The kernel's termios2 record and its ioctls, which take any baud rate.
// Defined here because <asm/termbits.h> clashes with <termios.h>. The layout
// and numbers are those of x86, arm and the other "generic" architectures.
#pragma once

#include <termios.h>

#include <cstdint>

namespace platform::detail {

struct Termios2 {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed;
  speed_t c_ospeed;
};

inline constexpr tcflag_t kCbaud = 0010017;
inline constexpr tcflag_t kBother = 0010000;
inline constexpr tcflag_t kCibaud = kCbaud << 16;

// The CBAUD code of a standard rate, or kBother for a rate that has none.
// Other programs (stty, glibc's cfgetospeed, a pty's far end) read the code.
tcflag_t SpeedCode(speed_t rate);

// Both return 0 or -1 with errno set.
int GetTermios2(int fd, Termios2* t);
int SetTermios2(int fd, const Termios2& t);

}  // namespace platform::detail
