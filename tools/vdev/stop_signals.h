// SIGINT, SIGTERM and SIGHUP as a readable descriptor, so the serving loops
// can wait for bytes and for the end in one poll.
#pragma once

#include <poll.h>

#include <chrono>

namespace vdev {

class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class Wake { kReady, kStop, kError, kTimeout };

// Waits until `fd` has `events` (POLLIN or POLLOUT) or a stop signal came.
Wake WaitFor(int fd, short events, const StopSignals& stop);
// The same for at most `timeout`, to the microsecond.
Wake WaitFor(int fd, short events, const StopSignals& stop, std::chrono::microseconds timeout);

}  // namespace vdev
