// One walk of the processes for a run of opens: inside a snapshot the
// holders come from a picture taken at its first use, the same a fresh walk
// finds; outside it, and in other threads, nothing of it is used.
#include "platform/claim/holder_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/claim/detail/port_holders.h"
#include "platform/claim/detail/process_walk.h"
#include "platform/claim/detail/uucp_lock.h"
#include "platform/claim/port_check.h"
#include "platform/win/system_error.h"
#include "tests/platform/comm_test_util.h"
#include "tests/support/as_nobody.h"
#include "tests/support/holder.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace commtest;
using platform::HolderSnapshot;
using platform::detail::PortHolders;
using test_support::Holder;
using test_support::Program;
using Pids = std::vector<pid_t>;

// What a thread that holds no snapshot finds at this moment.
Pids FreshFromAnotherThread(const std::string& path) {
  return std::async(std::launch::async, [&] { return PortHolders(path); }).get();
}

// Whether the program's descriptors are all in place, looked up by hand.
bool HasOpen(pid_t pid, int fd) {
  struct stat st {};
  return stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &st) == 0;
}

// A pty and the programs around it, as the exclusivity rules tell them apart.
struct Line {
  enum Kind { kFree, kHeld, kFarEnd, kHeldBesideAnotherMaster, kHeldTwice };

  explicit Line(Kind kind) {
    // Out of the way of the numbers the programs get, which are handed out first.
    const int master = fcntl(pty.master(), F_DUPFD_CLOEXEC, 200);
    Program::Setup setup;
    setup.opens.push_back({3, pty.slave()});
    if (kind == kFarEnd) setup.dups.push_back({4, master});
    if (kind == kHeldBesideAnotherMaster) setup.opens.push_back({4, "/dev/ptmx"});
    const int programs = kind == kFree ? 0 : kind == kHeldTwice ? 2 : 1;
    for (int i = 0; i < programs; ++i) {
      programs_.push_back(
          std::make_unique<Program>(std::vector<std::string>{"sleep", "300"}, setup));
      if (kind != kFarEnd) holders.push_back(programs_.back()->pid());
    }
    close(master);
    std::sort(holders.begin(), holders.end());
  }
  ::testing::AssertionResult Ready() const {
    for (const auto& program : programs_) {
      if (!program->started()) return ::testing::AssertionFailure() << program->failure();
      if (!test_support::WaitUntil([&] { return HasOpen(program->pid(), 3); }))
        return ::testing::AssertionFailure() << "the port never opened in " << program->pid();
    }
    return ::testing::AssertionSuccess();
  }

  PtyPair pty;
  Pids holders;  // those that count, in /proc's order

 private:
  std::vector<std::unique_ptr<Program>> programs_;
};

class ForcedWalkThreads {
 public:
  explicit ForcedWalkThreads(unsigned threads) { platform::detail::SetWalkThreadsForTest(threads); }
  ~ForcedWalkThreads() { platform::detail::SetWalkThreadsForTest(0); }
};

TEST(HolderSnapshot, FindsWhatAFreshWalkFindsForEveryName) {
  const struct {
    const char* what;
    Line::Kind kind;
  } cases[] = {
      {"nobody has it", Line::kFree},
      {"a plain open() of the port", Line::kHeld},
      {"the port beside its own master: the far end", Line::kFarEnd},
      {"the port beside another pty's master", Line::kHeldBesideAnotherMaster},
      {"two programs have it", Line::kHeldTwice},
  };
  std::vector<std::unique_ptr<Line>> lines;
  for (const auto& c : cases) {
    lines.push_back(std::make_unique<Line>(c.kind));
    ASSERT_TRUE(lines.back()->Ready()) << c.what;
  }
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "walked by " << threads << " threads");
    ForcedWalkThreads forced(threads);
    const HolderSnapshot snapshot;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(cases[i].what);
      const std::string& port = lines[i]->pty.slave();
      EXPECT_EQ(PortHolders(port), lines[i]->holders);
      EXPECT_EQ(PortHolders(port), FreshFromAnotherThread(port));
    }
  }
}

// /dev/full stands in for a serial line, held through a node of our own.
// Root's only, so kept out of the re-run as uid 65534.
TEST(HolderSnapshotByNumber, AHolderThroughAnotherNodeOfTheDevice) {
  test_support::TempDir dir("quillary-snapshot");
  const std::string node = dir.path() + "/full";
  struct stat real {};
  ASSERT_EQ(stat("/dev/full", &real), 0);
  if (mknod(node.c_str(), S_IFCHR | 0666, real.st_rdev) != 0)
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  if (int probe = open(node.c_str(), O_RDWR | O_CLOEXEC); probe < 0)
    GTEST_SKIP() << node << " does not open here: " << std::strerror(errno);
  else
    close(probe);
  Holder holder(node);
  ASSERT_TRUE(holder.held()) << holder.failure();
  const HolderSnapshot snapshot;
  // Other programs may have /dev/full open too.
  const Pids holders = PortHolders("/dev/full");
  EXPECT_EQ(std::count(holders.begin(), holders.end(), holder.pid()), 1);
}

TEST(HolderSnapshot, NothingOfItIsUsedOutsideItsScope) {
  PtyPair pty;
  std::unique_ptr<Holder> late;
  {
    const HolderSnapshot snapshot;
    EXPECT_EQ(PortHolders(pty.slave()), Pids{}) << "the picture is taken here";
    late = std::make_unique<Holder>(pty.slave());
    ASSERT_TRUE(late->held()) << late->failure();
    EXPECT_EQ(PortHolders(pty.slave()), Pids{}) << "the same picture serves the next name";
    EXPECT_EQ(FreshFromAnotherThread(pty.slave()), Pids{late->pid()})
        << "another thread walks afresh";
    {
      const HolderSnapshot inner;
      EXPECT_EQ(PortHolders(pty.slave()), Pids{late->pid()}) << "an inner one takes its own";
    }
    EXPECT_EQ(PortHolders(pty.slave()), Pids{}) << "the outer one's again";
  }
  EXPECT_EQ(PortHolders(pty.slave()), Pids{late->pid()}) << "after it, a fresh walk";
  EXPECT_EQ(platform::CheckPort(pty.slave()), platform::PortCheck::kBusy);
  HANDLE h = OpenPort(pty.slave());
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::GetLastErrorHolders(), Pids{late->pid()});

  // Taken at its first use, not when it is made.
  const pid_t gone = late->pid();
  {
    const HolderSnapshot snapshot;
    late.reset();
    ASSERT_TRUE(test_support::WaitUntil([&] { return kill(gone, 0) != 0; }));
    EXPECT_EQ(PortHolders(pty.slave()), Pids{});
    h = OpenPort(pty.slave());
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
  }
}

// The picture leaves out only the holders: each open still reads the lock
// of its own name, as it stands when that open comes.
class HolderSnapshotLock : public ::testing::Test {
 protected:
  void SetUp() override { platform::detail::SetLockDirsForTest({dir.path()}); }
  void TearDown() override { platform::detail::SetLockDirsForTest({}); }
  std::string LockOf(const PtyPair& pty) {
    return dir.path() + "/LCK..pts_" + pty.slave().substr(std::string("/dev/pts/").size());
  }
  test_support::TempDir dir{"quillary-snapshot"};
};

TEST_F(HolderSnapshotLock, EachOpenChecksItsLockWhenItComes) {
  PtyPair first, second;
  Program live({"sleep", "300"});
  ASSERT_TRUE(live.started()) << live.failure();
  const HolderSnapshot snapshot;
  HANDLE h = OpenPort(first.slave());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(live.pid()));
  std::ofstream(LockOf(second)) << text;  // written after the picture
  h = OpenPort(second.slave());
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::GetLastErrorHolders(), Pids{live.pid()});
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Our own descriptors on a port, open while the picture is taken, are
// never a holder: a port the run itself opened is ours.
TEST_F(HolderSnapshotLock, OurOwnDescriptorsAreNoHolder) {
  PtyPair pty(PtyPair::Slave::kHeldOpen);
  PtyPair other;
  HANDLE ours = OpenPort(other.slave());
  ASSERT_NE(ours, INVALID_HANDLE_VALUE) << GetLastError();
  const HolderSnapshot snapshot;
  EXPECT_EQ(PortHolders(pty.slave()), Pids{});
  EXPECT_EQ(PortHolders(other.slave()), Pids{});
  CloseHandle(ours);
  for (const PtyPair* line : {&pty, &other}) {
    HANDLE h = OpenPort(line->slave());
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << line->slave() << ": " << GetLastError();
    CloseHandle(h);
  }
}

// The same cases as an ordinary user, who sees only its own processes.
TEST(HolderSnapshotAsNobody, TheSameCasesAsUid65534) {
  const test_support::NobodyRun run =
      test_support::RerunAsNobody("HolderSnapshot.*:HolderSnapshotLock.*");
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
