// Port events from a tty's modem lines and error counters. Where the driver
// has TIOCMIWAIT, a ModemWaiter sleeps in it and kicks the engine on a change
// of the modem lines a wait needs; where it has not (a pty, some USB drivers),
// the engine samples them on a short period while a port-event wait is
// pending. The error counters only move as bytes arrive, so they are sampled
// as the engine takes bytes, with a slow period as a safety net.
// Internal to the platform layer.
#pragma once

#include <cstdint>

#include "platform/device/detail/device.h"

namespace platform::detail {

struct LineSnapshot {
  int modem = 0;  // TIOCM_* bits
  int frame = 0;
  int parity = 0;
  int overrun = 0;
  int brk = 0;
};

// Events and CE_* flags implied by going from `before` to `after`.
LineEvents DiffLines(const LineSnapshot& before, const LineSnapshot& after);

// TIOCM_* lines whose changes raise an event of `mask`.
int ModemLinesFor(DWORD mask);

// One TIOCMIWAIT for a change of `lines`: 0, or the errno.
int WaitModemChange(int fd, int lines);
// Moves on every change of `lines`: the driver's counts of their changes,
// else their levels.
std::uint64_t ModemStamp(int fd, int lines);

class LineWatch {
 public:
  // Probes the ioctls once; where they fail (a pty) nothing is ever sampled.
  explicit LineWatch(int fd);
  bool Works() const { return has_modem_ || has_counts_; }
  bool HasModem() const { return has_modem_; }
  void Rebase();
  LineEvents Sample();

 private:
  LineSnapshot Take();

  int fd_;
  bool has_modem_ = false;
  bool has_counts_ = false;
  LineSnapshot last_;
};

}  // namespace platform::detail
