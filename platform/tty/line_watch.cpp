/*
 * Takes snapshots of a tty's modem lines and error counters and turns the difference between two
 * into events. Sample compares with the last snapshot and then replaces it; Rebase replaces it
 * without reporting, so earlier changes are forgotten.
 */
#include "platform/tty/detail/line_watch.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace platform::detail {

namespace {

bool ReadCounts(int fd, LineSnapshot* s) {
  serial_icounter_struct c{};
  if (ioctl(fd, TIOCGICOUNT, &c) != 0) return false;
  s->frame = c.frame;
  s->parity = c.parity;
  s->overrun = c.overrun + c.buf_overrun;
  s->brk = c.brk;
  return true;
}

}  // namespace

LineEvents DiffLines(const LineSnapshot& before, const LineSnapshot& after) {
  LineEvents e;
  // A line that rises and falls back between two snapshots leaves no bit here. Counters do show
  // what happened in between, but three parity errors still give one flag.
  int changed = before.modem ^ after.modem;
  if (changed & TIOCM_CAR) e.events |= EV_RLSD;
  if (changed & TIOCM_RNG) e.events |= EV_RING;
  if (changed & TIOCM_CTS) e.events |= EV_CTS;
  if (changed & TIOCM_DSR) e.events |= EV_DSR;
  if (after.frame != before.frame) e.errors |= CE_FRAME;
  if (after.parity != before.parity) e.errors |= CE_RXPARITY;
  if (after.overrun != before.overrun) e.errors |= CE_OVERRUN;
  if (after.brk != before.brk) {
    e.errors |= CE_BREAK;
    e.events |= EV_BREAK;
  }
  if (e.errors) e.events |= EV_ERR;
  return e;
}

LineWatch::LineWatch(int fd) : fd_(fd) {
  int modem = 0;
  has_modem_ = ioctl(fd_, TIOCMGET, &modem) == 0;
  LineSnapshot probe;
  has_counts_ = ReadCounts(fd_, &probe);
  last_ = Take();
}

LineSnapshot LineWatch::Take() {
  // Starting from last_ leaves the fields of a failed or unsupported read as they were, so they
  // compare as unchanged.
  LineSnapshot s = last_;
  if (has_modem_) ioctl(fd_, TIOCMGET, &s.modem);
  if (has_counts_) ReadCounts(fd_, &s);
  return s;
}

void LineWatch::Rebase() {
  last_ = Take();
}

LineEvents LineWatch::Sample() {
  LineSnapshot now = Take();
  LineEvents e = DiffLines(last_, now);
  last_ = now;
  return e;
}

}  // namespace platform::detail
