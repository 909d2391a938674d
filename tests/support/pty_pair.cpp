/*
 * Opens a pseudo-terminal master and moves bytes over it under a deadline, while the code under
 * test uses the slave path. WriteAll and Read share WaitFor, which waits in short steps and leaves
 * it to their loops to check the time. A master_ of -1 means the line is gone, and the transfer
 * loops stop on it.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on the master; a master without a slave reports a
// hang-up at once, so that is waited out rather than spun on.
bool WaitFor(int fd, short events, Clock::time_point end) {
  pollfd p{fd, events, 0};
  // At most 20 ms a turn, so false means "not yet" and not that the deadline has passed.
  const int step = std::min(MillisecondsLeft(end), 20);
  if (poll(&p, 1, step) <= 0) return false;
  if (p.revents & events) return true;
  usleep(1000);
  return false;
}

}  // namespace

PtyPair::PtyPair(Slave slave, Master master) {
  const int flags =
      O_RDWR | O_NOCTTY | O_CLOEXEC | (master == Master::kNonBlocking ? O_NONBLOCK : 0);
  master_ = posix_openpt(flags);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    // The destructor doesn't run when a constructor throws, so the master is closed by hand.
    CloseMaster();
    throw std::runtime_error("no pseudo-terminal");
  }
  // ptsname may reuse its buffer on the next call; the string keeps a copy.
  slave_path_ = ptsname(master_);
  if (slave == Slave::kHeldOpen) {
    held_slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (held_slave_ < 0) {
      CloseMaster();
      throw std::runtime_error("pseudo-terminal slave does not open");
    }
  }
}

PtyPair::PtyPair(PtyPair&& other) noexcept
    : master_(other.master_),
      held_slave_(other.held_slave_),
      slave_path_(std::move(other.slave_path_)) {
  // Leaves the source owning nothing, so its destructor closes neither descriptor a second time.
  other.master_ = -1;
  other.held_slave_ = -1;
}

PtyPair::~PtyPair() {
  if (held_slave_ >= 0) close(held_slave_);
  CloseMaster();
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtyPair::WriteAll(const void* data, std::size_t size, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (master_ < 0) return false;
    const ssize_t n = write(master_, p, size);
    if (n > 0) {
      // A write may take only part: if 4 of 10 bytes go, p moves on by 4 and 6 remain.
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (Clock::now() >= end) return false;
      WaitFor(master_, POLLOUT, end);
    } else {
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> PtyPair::Read(std::size_t size, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  std::vector<std::uint8_t> out;
  std::uint8_t buf[4096];
  while (master_ >= 0 && out.size() < size && Clock::now() < end) {
    if (!WaitFor(master_, POLLIN, end)) continue;
    const ssize_t n = read(master_, buf, sizeof buf);
    // May return more than asked: with `size` 3 and 10 bytes waiting, all 10 come back. A failed
    // or empty read adds nothing and the loop goes on until the deadline.
    if (n > 0) out.insert(out.end(), buf, buf + n);
  }
  return out;
}

std::vector<std::uint8_t> PtyPair::Drain() {
  std::vector<std::uint8_t> out;
  std::uint8_t buf[4096];
  pollfd p{master_, POLLIN, 0};
  // A zero time-out makes poll return at once, so this stops at the first moment with nothing to
  // read.
  while (master_ >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace test_support
