/*
 * Waits on one descriptor and the stop signals together. The constructor routes the signals into a
 * signalfd; both WaitFor forms end in Wait, which polls the pair. A timeout becomes a monotonic
 * deadline, so interrupted polls do not lengthen it.
 */
#include "tools/vdev/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vdev {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  sigset_t set = StopSet();
  // Blocked signals stay pending for the signalfd; unblocked, their default action would end the
  // process before any cleanup.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// A null `until` waits for ever.
Wake Wait(int fd, short events, const StopSignals& stop, const timespec* until) {
  pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
  for (;;) {
    timespec left{};
    if (until) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long ns = (until->tv_sec - now.tv_sec) * 1000000000LL + (until->tv_nsec - now.tv_nsec);
      if (ns <= 0) return Wake::kTimeout;
      left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    }
    int n = ppoll(fds, 2, until ? &left : nullptr, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wake::kError;
    if (n == 0) return Wake::kTimeout;
    // A stop wins over ready data, and ready data over a hangup, so bytes still queued can be read
    // first.
    if (fds[1].revents != 0) return Wake::kStop;
    if (fds[0].revents & events) return Wake::kReady;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wake::kError;
  }
}

}  // namespace

Wake WaitFor(int fd, short events, const StopSignals& stop) {
  return Wait(fd, events, stop, nullptr);
}

Wake WaitFor(int fd, short events, const StopSignals& stop, std::chrono::microseconds timeout) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  long long ns = until.tv_nsec + timeout.count() * 1000LL;
  // Carries whole seconds: 999,999,000 ns plus 1,750 microseconds gives 1,001,749,000 ns, so one
  // second more and 1,749,000 ns left.
  until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  until.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return Wait(fd, events, stop, &until);
}

}  // namespace vdev
