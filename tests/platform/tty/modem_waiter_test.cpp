#include "platform/tty/detail/modem_waiter.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tty/detail/line_watch.h"
#include "tests/platform/comm_test_util.h"
#include "tests/support/hang_guard.h"
#include "tests/support/wait_until.h"

namespace platform::detail {
namespace {

using test_support::HangGuard;
using test_support::WaitUntil;

// Waiter threads alive, by the name they give themselves.
int ThreadCount() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    n += name == ModemWaiter::kThreadName;
  }
  closedir(dir);
  return n;
}

// 'S': asleep in the kernel, here in the read of an empty pipe.
char TaskState(int tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A line simulated by a pipe: a change bumps the stamp and writes a byte,
// which the blocking wait reads.
class PipeLine {
 public:
  PipeLine() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeLine() {
    close(fds_[0]);
    close(fds_[1]);
  }

  ModemWaiter::Wait BlockingWait() {
    return [this] {
      tid_.store(static_cast<int>(syscall(SYS_gettid)));
      waits_.fetch_add(1);
      char byte;
      ssize_t n = read(fds_[0], &byte, 1);
      return n == 1 ? 0 : n == 0 ? EPIPE : errno;
    };
  }
  ModemWaiter::Stamp Stamp() {
    return [this] { return changes_.load(); };
  }
  ModemWaiter::Kick Kick() {
    return [this] { kicks_.fetch_add(1); };
  }

  void Change() {
    changes_.fetch_add(1);
    ASSERT_EQ(write(fds_[1], "x", 1), 1);
  }
  bool Blocked() const { return tid_.load() != 0 && TaskState(tid_.load()) == 'S'; }
  int waits() const { return waits_.load(); }
  int kicks() const { return kicks_.load(); }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<int> tid_{0};
  std::atomic<int> waits_{0};
  std::atomic<int> kicks_{0};
  std::atomic<std::uint64_t> changes_{0};
};

TEST(ModemWaiter, StopEndsAWaitBlockedInTheKernel) {
  PipeLine line;
  ModemWaiter waiter(line.BlockingWait(), line.Stamp(), line.Kick());
  waiter.Start();
  ASSERT_TRUE(WaitUntil([&] { return line.Blocked(); }));
  EXPECT_EQ(ThreadCount(), 1);
  EXPECT_TRUE(waiter.Watching());
  {
    HangGuard guard("Stop of a waiter blocked in read");
    waiter.Stop();
  }
  EXPECT_FALSE(waiter.Watching());
  EXPECT_EQ(line.kicks(), 0);
  EXPECT_EQ(ThreadCount(), 0);
}

bool AnySignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

// The stop's signal is held back until it is pending, then let through just
// before the thread enters its read: spent on nothing, as when it lands in
// that gap by chance.
TEST(ModemWaiter, AStopLandingJustBeforeTheWaitStillEndsIt) {
  PipeLine line;
  auto blocking = line.BlockingWait();
  std::atomic<bool> first{true};
  std::atomic<bool> holding{false};
  ModemWaiter waiter(
      [&] {
        if (first.exchange(false)) {
          sigset_t all, old;
          sigfillset(&all);
          pthread_sigmask(SIG_BLOCK, &all, &old);
          holding.store(true);
          EXPECT_TRUE(WaitUntil(AnySignalPending));
          pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
        return blocking();
      },
      line.Stamp(), line.Kick());
  waiter.Start();
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
  {
    HangGuard guard("Stop whose signal came before the wait");
    waiter.Stop();
  }
  EXPECT_GE(line.waits(), 1);
  EXPECT_EQ(ThreadCount(), 0);
}

// Half the stops come before the thread can have reached its wait, where a
// single signal would be spent on nothing.
TEST(ModemWaiter, ManyStartStopCyclesLeaveNoThread) {
  PipeLine line;
  ModemWaiter waiter(line.BlockingWait(), line.Stamp(), line.Kick());
  {
    HangGuard guard("start and stop cycles");
    for (int i = 0; i < 300; ++i) {
      const int waits = line.waits();
      waiter.Start();
      if (i % 2) {
        ASSERT_TRUE(WaitUntil([&] { return line.waits() > waits; })) << i;
      }
      waiter.Stop();
      ASSERT_FALSE(waiter.Watching()) << i;
    }
  }
  EXPECT_EQ(ThreadCount(), 0);
}

TEST(ModemWaiter, EachChangeKicksAndTheWatchGoesOn) {
  PipeLine line;
  ModemWaiter waiter(line.BlockingWait(), line.Stamp(), line.Kick());
  waiter.Start();
  for (int i = 1; i <= 5; ++i) {
    line.Change();
    ASSERT_TRUE(WaitUntil([&] { return line.kicks() == i; })) << i;
  }
  ASSERT_TRUE(WaitUntil([&] { return line.waits() == 6 && line.Blocked(); }));
  EXPECT_TRUE(waiter.Watching());
  EXPECT_EQ(line.kicks(), 5);
}

// Scripted waits that return at once: true for a return with a change. The
// script's end blocks, as a working driver's wait does.
struct Script {
  std::vector<bool> returns;
  bool gives_up;
};

TEST(ModemWaiter, OnlyIdleReturnsInARowGiveUp) {
  const int k = ModemWaiter::kMaxIdleReturns;
  const Script cases[] = {
      {std::vector<bool>(k, false), true},
      {std::vector<bool>(k - 1, false), false},
      {{false, false, true, false, false, true, false, false}, false},
      {{true, true, true, true, true, true}, false},
  };
  for (const Script& c : cases) {
    PipeLine line;
    std::atomic<std::size_t> at{0};
    auto blocking = line.BlockingWait();
    std::atomic<std::uint64_t> stamp{0};
    ModemWaiter waiter(
        [&]() -> int {
          std::size_t i = at.fetch_add(1);
          if (i >= c.returns.size()) return blocking();
          if (c.returns[i]) stamp.fetch_add(1);
          return 0;
        },
        [&] { return stamp.load(); }, line.Kick());
    int changes = 0;
    for (bool r : c.returns) changes += r;
    waiter.Start();
    // Giving up ends the watch before its last kick.
    auto settled = [&] { return (!waiter.Watching() && line.kicks() > changes) || line.Blocked(); };
    ASSERT_TRUE(WaitUntil(settled)) << c.returns.size();
    EXPECT_EQ(waiter.Watching(), !c.gives_up) << c.returns.size();
    EXPECT_EQ(line.kicks(), changes + (c.gives_up ? 1 : 0)) << c.returns.size();
    waiter.Stop();
  }
}

// A driver without the wait (a pty: ENOTTY) or one that lost the line: the
// thread ends by itself and kicks once, so that the engine samples again.
TEST(ModemWaiter, AFailingWaitGivesUpAndEnds) {
  for (int err : {ENOTTY, EINVAL, EIO}) {
    std::atomic<int> kicks{0};
    std::atomic<int> waits{0};
    ModemWaiter waiter(
        [&] {
          waits.fetch_add(1);
          return err;
        },
        [] { return std::uint64_t{0}; }, [&] { kicks.fetch_add(1); });
    waiter.Start();
    ASSERT_TRUE(WaitUntil([&] { return !waiter.Watching() && ThreadCount() == 0; })) << err;
    EXPECT_EQ(kicks.load(), 1) << err;
    EXPECT_EQ(waits.load(), 1) << err;
    waiter.Stop();
  }
}

// The real wait on a pty, whose driver has none: the waiter ends at once.
TEST(ModemWaiter, APtyGivesTheRealWaitUp) {
  commtest::PtyPair pty;
  int fd = open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WaitModemChange(fd, TIOCM_CAR | TIOCM_RNG), ENOTTY);
  std::atomic<int> kicks{0};
  ModemWaiter waiter([fd] { return WaitModemChange(fd, TIOCM_CAR); },
                     [fd] { return ModemStamp(fd, TIOCM_CAR); }, [&] { kicks.fetch_add(1); });
  waiter.Start();
  ASSERT_TRUE(WaitUntil([&] { return !waiter.Watching() && ThreadCount() == 0; }));
  EXPECT_EQ(kicks.load(), 1);
  waiter.Stop();
  close(fd);
}

}  // namespace
}  // namespace platform::detail
