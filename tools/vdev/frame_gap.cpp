#include "tools/vdev/frame_gap.h"

// termios2 carries any rate; <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vdev {

namespace {

constexpr std::chrono::microseconds kFloor{20000};

// Start bit, data bits (CS5 to CS8 are 0, 020, 040, 060), parity, stop bits.
unsigned BitsPerCharacter(tcflag_t cflag) {
  const unsigned data = 5 + ((cflag & CSIZE) >> 4);
  return 1 + data + ((cflag & PARENB) ? 1 : 0) + ((cflag & CSTOPB) ? 2 : 1);
}

}  // namespace

std::chrono::microseconds FrameGapTimeout(int master_fd) {
  // A pty master reports the settings of its slave, the console's end.
  struct termios2 tio {};
  if (ioctl(master_fd, TCGETS2, &tio) != 0 || tio.c_ospeed == 0) return kFloor;
  const long long bits = BitsPerCharacter(tio.c_cflag);
  const std::chrono::microseconds gap{bits * 3500000LL / tio.c_ospeed};
  return gap > kFloor ? gap : kFloor;
}

}  // namespace vdev
