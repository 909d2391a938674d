// Port events from a tty's modem lines and error counters. Linux has no
// usable wake-up for them (TIOCMIWAIT returns at once on a pty), so the
// engine samples on a short period, and only while a port-event wait is
// pending. Internal to the platform layer.
#pragma once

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

class LineWatch {
 public:
  // Probes the ioctls once; where they fail (a pty) nothing is ever sampled.
  explicit LineWatch(int fd);
  bool Works() const { return has_modem_ || has_counts_; }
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
