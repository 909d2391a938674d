// Wake-ups of a port that is open and idle with a read and a port-event wait
// pending (as the console keeps them), on a line with modem lines and error
// counters: sampled on the short period, as where the driver has no
// TIOCMIWAIT, against a waiter asleep in its wait (a pipe's read stands in
// for TIOCMIWAIT, which no pty offers). Usage: platform_line_wait_bench [seconds]
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/flood/proc_cpu.h"
#include "platform/comm/detail/overlapped_engine.h"
#include "platform/tty/detail/modem_waiter.h"
#include "platform/win/sync.h"
#include "tests/platform/comm/silent_line.h"

namespace {

using namespace platform;
using namespace platform::detail;

// A line whose lines never change; with a waiter, it sleeps in a pipe's read.
class IdleLine final : public SilentLine {
 public:
  explicit IdleLine(bool waits) {
    if (pipe(fds_) != 0) std::abort();
    if (!waits) return;
    waiter_ = std::make_unique<ModemWaiter>(
        [this] {
          char byte;
          return read(fds_[0], &byte, 1) == 1 ? 0 : errno;
        },
        [] { return std::uint64_t{0}; }, [] {});
  }
  ~IdleLine() override {
    Close();
    close(fds_[0]);
    close(fds_[1]);
  }
  void WatchLines(DWORD) override {
    if (waiter_) waiter_->Start();
  }
  LineSampling Sampling() override { return {true, waiter_ && waiter_->Watching()}; }
  void Close() override {
    if (waiter_) waiter_->Stop();
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<ModemWaiter> waiter_;
};

double IdleWakeupsPerSecond(bool waits, double seconds) {
  IdleLine line(waits);
  OverlappedEngine engine(line);
  engine.SetMask(EV_RLSD | EV_ERR | EV_RING);
  OVERLAPPED rov{}, wov{};
  rov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[256];
  DWORD count = 0, mask = 0;
  engine.StartRead(&rov, buffer, sizeof buffer, &count);
  engine.StartWait(&wov, &mask);
  const long long before = flood::VoluntaryWakeups(getpid());
  const auto start = std::chrono::steady_clock::now();
  // The main thread sleeps once; its own wake-up counts in both runs alike.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long woke = flood::VoluntaryWakeups(getpid()) - before;
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine.Shutdown();
  line.Close();
  CloseHandle(rov.hEvent);
  CloseHandle(wov.hEvent);
  return woke / took;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const double sampled = IdleWakeupsPerSecond(false, seconds);
  const double kicked = IdleWakeupsPerSecond(true, seconds);
  std::printf("line wait: idle wake-ups sampled %.1f/s, waiter %.1f/s, ratio %.3f\n", sampled,
              kicked, sampled > 0 ? kicked / sampled : 0.0);
  return 0;
}
