// A port another program has is refused, as Windows refuses a COM port in
// use: holders seen in /proc, the far end of a pty, UUCP lock files. Every
// holder is a program of its own, started with exec: a forked child would
// inherit our masters and count as the far end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/claim/detail/port_holders.h"
#include "platform/claim/detail/process_walk.h"
#include "platform/claim/detail/uucp_lock.h"
#include "platform/win/system_error.h"
#include "tests/platform/comm_test_util.h"
#include "tests/support/as_nobody.h"
#include "tests/support/holder.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace commtest;
using platform::detail::PortHolders;
using platform::detail::SetLockDirsForTest;
using platform::detail::SetWalkThreadsForTest;
using test_support::Program;
using test_support::TempDir;
using test_support::WaitUntil;
namespace fs = std::filesystem;

// Whether the process has the device open, looked up by hand.
bool Holds(pid_t pid, const std::string& device) {
  struct stat want {};
  if (stat(device.c_str(), &want) != 0) return false;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    struct stat st {};
    if (stat(fd.path().c_str(), &st) == 0 && st.st_rdev == want.st_rdev && st.st_dev == want.st_dev)
      return true;
  }
  return false;
}

// The pty indexes of the masters the process holds, from their fdinfo.
std::vector<unsigned> MastersOf(pid_t pid) {
  std::vector<unsigned> indexes;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", ec)) {
    std::ifstream in(fd.path());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("tty-index:", 0) == 0) indexes.push_back(std::stoul(line.substr(10)));
  }
  return indexes;
}

// The walk as one thread makes it, and spread as over many processes.
constexpr unsigned kWalkThreads[] = {1, 4};

class ForcedWalkThreads {
 public:
  explicit ForcedWalkThreads(unsigned threads) { SetWalkThreadsForTest(threads); }
  ~ForcedWalkThreads() { SetWalkThreadsForTest(0); }
};

pid_t DeadPid() {
  Program done({"true"});
  const pid_t pid = done.pid();
  done.Wait();
  return pid;
}

TEST(PortHolders, OtherProgramsAndTheFarEnd) {
  struct Case {
    const char* what;
    bool port, own_master, other_master;
    bool refused;
    // Behind a thousand other descriptors: its list takes more than one read.
    bool crowded = false;
  } cases[] = {
      {"a plain open() of the port", true, false, false, true},
      {"the port beside another pty's master", true, false, true, true},
      {"the port beside its own master: the far end", true, true, false, false},
      {"only the master", false, true, false, false},
      {"a plain open() behind a thousand descriptors", true, false, false, true, true},
      {"the far end behind a thousand descriptors", true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair pty;
    // Out of the way of the numbers the holder gets, which are handed out first.
    int master = fcntl(pty.master(), F_DUPFD_CLOEXEC, 200);
    ASSERT_GE(master, 200);
    Program::Setup setup;
    const int first = c.crowded ? 1003 : 3;
    for (int fd = 3; fd < first; ++fd) setup.opens.push_back({fd, "/dev/null"});
    if (c.own_master) setup.dups.push_back({first + 1, master});
    if (c.port) setup.opens.push_back({first, pty.slave()});
    if (c.other_master) setup.opens.push_back({first + 2, "/dev/ptmx"});
    Program holder({"sleep", "300"}, setup);
    close(master);
    ASSERT_TRUE(holder.started()) << holder.failure();
    // Descriptors it inherited from whoever started us are none of these:
    // ours are all close-on-exec.
    const unsigned index = std::stoul(pty.slave().substr(std::string("/dev/pts/").size()));
    ASSERT_TRUE(WaitUntil([&] {
      std::vector<unsigned> masters = MastersOf(holder.pid());
      bool own = std::count(masters.begin(), masters.end(), index) > 0;
      return Holds(holder.pid(), pty.slave()) == c.port && own == c.own_master &&
             masters.size() >= (c.own_master ? 1u : 0u) + (c.other_master ? 1u : 0u);
    }));

    for (unsigned threads : kWalkThreads) {
      SCOPED_TRACE(testing::Message() << "walked by " << threads << " threads");
      ForcedWalkThreads forced(threads);
      EXPECT_EQ(PortHolders(pty.slave()),
                c.refused ? std::vector<pid_t>{holder.pid()} : std::vector<pid_t>{});
    }
    HANDLE h = OpenPort(pty.slave());
    if (c.refused) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    } else {
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
      CloseHandle(h);
    }
    holder.Stop();
    h = OpenPort(pty.slave());
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "once the holder is gone: " << GetLastError();
    CloseHandle(h);
  }
}

// However many threads walk /proc, the holders come in its order, which is
// that of their PIDs.
TEST(PortHolders, SeveralHoldersInTheOrderOfProc) {
  PtyPair pty;
  std::vector<std::unique_ptr<test_support::Holder>> holding;
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; ++i) {
    holding.push_back(std::make_unique<test_support::Holder>(pty.slave()));
    ASSERT_TRUE(holding.back()->held()) << holding.back()->failure();
    pids.push_back(holding.back()->pid());
  }
  std::sort(pids.begin(), pids.end());
  for (unsigned threads : kWalkThreads) {
    SCOPED_TRACE(testing::Message() << "walked by " << threads << " threads");
    ForcedWalkThreads forced(threads);
    EXPECT_EQ(PortHolders(pty.slave()), pids);
  }
}

// socat keeps both slave ends open beside their masters; its ports are the
// usual virtual serial pair and must open, and carry bytes.
TEST(PortHolders, SocatPairOpensAndCarries) {
  TempDir dir("quillary-excl");
  std::string a = dir.path() + "/a", b = dir.path() + "/b";
  Program socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  if (!socat.started()) GTEST_SKIP() << socat.failure();
  ASSERT_TRUE(WaitUntil([&] { return Holds(socat.pid(), a) && Holds(socat.pid(), b); }))
      << "socat never held both ends";

  HANDLE ha = OpenPort(a);
  ASSERT_NE(ha, INVALID_HANDLE_VALUE) << GetLastError();
  HANDLE hb = OpenPort(b);
  ASSERT_NE(hb, INVALID_HANDLE_VALUE) << GetLastError();
  COMMTIMEOUTS t = ReadTimeouts(0, 0, 20000);  // all four bytes, however they come
  ASSERT_TRUE(SetCommTimeouts(hb, &t));
  Request wr, rd;
  char out[] = "ping", in[8] = {};
  DWORD n = 0;
  if (!WriteFile(ha, out, 4, &n, &wr.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  if (!ReadFile(hb, in, 4, &n, &rd.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  ASSERT_TRUE(rd.Signalled(20000));
  ASSERT_TRUE(GetOverlappedResult(hb, &rd.ov, &n, FALSE));
  EXPECT_EQ(std::string(in, n), "ping");
  ASSERT_TRUE(wr.Signalled(20000));
  CloseHandle(ha);
  CloseHandle(hb);
  socat.Stop();
}

// A pty keeps TIOCEXCL while its master lives, long after the console that
// set it is gone; an ordinary user could then not open it again.
TEST(PortHolders, APtyIsNotLeftExclusive) {
  PtyPair pty;
  HANDLE h = OpenPort(pty.slave());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  int probe = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  int exclusive = -1;
  ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  close(probe);
  CloseHandle(h);
}

// A device other than a pty slave has one number whichever node it is
// opened through: a container's /dev, a node made with mknod. /dev/full
// stands in for a serial line, which a test machine may not have. Root's
// only, so kept out of the re-run as uid 65534.
TEST(PortHoldersByNumber, AHolderThroughAnotherNodeOfTheDevice) {
  TempDir dir("quillary-excl");
  const std::string node = dir.path() + "/full";
  struct stat real {};
  ASSERT_EQ(stat("/dev/full", &real), 0);
  if (mknod(node.c_str(), S_IFCHR | 0666, real.st_rdev) != 0)
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  if (int probe = open(node.c_str(), O_RDWR | O_CLOEXEC); probe < 0)
    GTEST_SKIP() << node << " does not open here: " << std::strerror(errno);
  else
    close(probe);
  struct Case {
    const char* what;
    std::string held, asked;
  } cases[] = {
      {"held through our node, asked through /dev", node, "/dev/full"},
      {"held through /dev, asked through our node", "/dev/full", node},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Holder holder(c.held);
    ASSERT_TRUE(holder.held()) << holder.failure();
    // Other programs may have /dev/full open too.
    for (unsigned threads : kWalkThreads) {
      SCOPED_TRACE(testing::Message() << "walked by " << threads << " threads");
      ForcedWalkThreads forced(threads);
      const std::vector<pid_t> holders = PortHolders(c.asked);
      EXPECT_NE(std::find(holders.begin(), holders.end(), holder.pid()), holders.end());
    }
    EXPECT_EQ(platform::detail::HoldingOf(holder.pid(), c.asked),
              platform::detail::Holding::kHolds);
  }
}

std::string PidLine(pid_t pid, const char* tail = "") {
  char text[64];
  std::snprintf(text, sizeof text, "%10d%s\n", static_cast<int>(pid), tail);
  return text;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PortLock : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLockDirsForTest({dir.path()});
    lock = dir.path() + "/LCK..pts_" + pty.slave().substr(std::string("/dev/pts/").size());
  }
  void TearDown() override { SetLockDirsForTest({}); }
  PtyPair pty;
  TempDir dir{"quillary-excl"};
  std::string lock;
};

TEST_F(PortLock, LiveLocksRefuseStaleOnesAreTakenOver) {
  Program live({"sleep", "300"});
  ASSERT_TRUE(live.started()) << live.failure();
  const pid_t dead = DeadPid();
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no lock file
    bool refused;
    bool backdated = false;  // written long before its PID's process started
  } cases[] = {
      {"live", PidLine(live.pid()), true},
      {"live, with name and user", PidLine(live.pid(), " minicom root"), true},
      {"live, PID 1: another user's unless we are root", PidLine(1), true},
      {"stale", PidLine(dead), false},
      {"stale, with name and user", PidLine(dead, " minicom root"), false},
      {"its PID handed out again since", PidLine(live.pid()), false, true},
      {"no PID yet: its writer is still at it", "", true},
      {"none at all", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text) std::ofstream(lock) << *c.text;
    if (c.backdated) {
      const timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), an_hour_ago, 0), 0);
    }
    HANDLE h = OpenPort(pty.slave());
    if (c.refused) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(Contents(lock), *c.text) << "another holder's lock is left alone";
      fs::remove(lock);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(Contents(lock), PidLine(getpid()));
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(lock)) << "ours is removed on close";
  }
}

// When a lock is stale, asked of the lock itself: a refusal through the
// port would come from its holder first. The boot time the start of a
// process is told from moves with every step of the wall clock, so a lock
// dated before its writer's start may still be that writer's.
TEST_F(PortLock, StaleWhenDeadOrItsPidIsALaterProcessWithoutTheDevice) {
  test_support::Holder holding(pty.slave());
  ASSERT_TRUE(holding.held()) << holding.failure();
  Program idle({"sleep", "300"});
  ASSERT_TRUE(idle.started()) << idle.failure();
  // PID 1 is another user's unless we are root; then its descriptors are
  // ours to read, and it has no pty of ours open.
  DIR* init_fds = opendir("/proc/1/fd");
  const bool init_in_sight = init_fds != nullptr;
  if (init_fds) closedir(init_fds);
  struct Case {
    const char* what;
    pid_t pid;
    bool backdated;  // written before its PID's process started
    bool refused;
  } cases[] = {
      {"clock stepped: its writer lives and has the device open", holding.pid(), true, true},
      {"its PID handed out again: a later process without the device", idle.pid(), true, false},
      {"its writer lives, started before, and has not opened the device yet", idle.pid(), false,
       true},
      {"a later process whose descriptors are out of sight", 1, true, init_in_sight == false},
      {"dead", DeadPid(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(lock) << PidLine(c.pid);
    if (c.backdated) {
      const timespec at_boot[2] = {{1, 0}, {1, 0}};  // before any process started
      ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), at_boot, 0), 0);
    }
    platform::detail::UucpLock taker;
    const bool taken = taker.Take(pty.slave());
    EXPECT_EQ(taken, !c.refused);
    if (c.refused) {
      EXPECT_EQ(taker.holder(), c.pid);
      EXPECT_EQ(Contents(lock), PidLine(c.pid)) << "a live holder's lock is left alone";
      fs::remove(lock);
      continue;
    }
    EXPECT_EQ(taker.path(), lock);
    EXPECT_EQ(Contents(lock), PidLine(getpid()));
    taker.Release();
    EXPECT_FALSE(fs::exists(lock));
  }
}

// Another user's, in a sticky folder, as a console killed outright leaves
// it: the port opens as where no folder is writable. (As root it is simply
// removed.)
TEST_F(PortLock, AStaleLockThatCannotBeRemovedIsPassedOver) {
  const std::string stale = PidLine(DeadPid());
  std::ofstream(lock) << stale;
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  HANDLE h = OpenPort(pty.slave());
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  if (geteuid() != 0) {
    EXPECT_EQ(Contents(lock), stale);
  }
  CloseHandle(h);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
}

// Two openers in one process (two names for one device, the port list and
// the window): between writing the file and counting it as ours, the other
// would take our file for one an earlier process of our PID left behind.
TEST_F(PortLock, TwoThreadsTakingOneLockNeverBothHoldIt) {
  constexpr int kRounds = 2000;
  std::atomic<int> holding{0}, most{0}, taken{0}, without_file{0};
  std::atomic<bool> go{false};
  auto taker = [&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      platform::detail::UucpLock lock_file;
      if (!lock_file.Take(pty.slave())) continue;
      const int now = holding.fetch_add(1) + 1;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      taken.fetch_add(1);
      for (int look = 0; look < 2; ++look)
        if (lock_file.path() != lock || Contents(lock) != PidLine(getpid()))
          without_file.fetch_add(1);
      holding.fetch_sub(1);
    }
  };
  std::thread a(taker), b(taker);
  go.store(true);
  a.join();
  b.join();
  EXPECT_EQ(most.load(), 1) << "both held it at once";
  EXPECT_EQ(without_file.load(), 0) << "a take that held no file, or lost it while held";
  EXPECT_GT(taken.load(), 0);
  EXPECT_FALSE(fs::exists(lock)) << "each release removes it";
}

// Such a lock keeps the port for good, and the refusal says which file it is.
TEST_F(PortLock, ALockThatNamesNoProcessIsNamedInTheRefusal) {
  Program live({"sleep", "300"});
  ASSERT_TRUE(live.started()) << live.failure();
  const std::string target = dir.path() + "/target";
  std::ofstream(target) << PidLine(live.pid());
  auto write = [&](const std::string& text) { std::ofstream(lock, std::ios::binary) << text; };
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"empty", [&] { write(""); }},
      {"garbage", [&] { write("minicom\n"); }},
      {"binary", [&] { write(std::string("\0\377\1\200", 4)); }},
      {"a folder", [&] { fs::create_directory(lock); }},
      {"a link to a live PID's lock", [&] { fs::create_symlink(target, lock); }},
      {"a dangling link", [&] { fs::create_symlink(dir.path() + "/none", lock); }},
  };
  const std::string named =
      fs::canonical(dir.path()).string() + "/" + fs::path(lock).filename().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto before = fs::symlink_status(lock).type();
    HANDLE h = OpenPort(pty.slave());
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::GetLastSystemError(), EBUSY);
    EXPECT_TRUE(platform::GetLastErrorHolders().empty());
    EXPECT_EQ(platform::GetLastErrorLock(), named);
    EXPECT_EQ(platform::LastSystemErrorText(), "locked by " + named + ", which names no process");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(fs::symlink_status(lock).type(), before) << "the lock is left as it was";
    fs::remove_all(lock);
  }
  // The next error without such a lock does not carry the old one along.
  EXPECT_FALSE(CloseHandle(0x7777));
  EXPECT_EQ(platform::GetLastErrorLock(), "");
  HANDLE h = OpenPort(pty.slave());
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "once the lock is gone: " << GetLastError();
  CloseHandle(h);
}

TEST(PortLockFolders, UnwritableOrMissingFoldersAreSkipped) {
  TempDir dir("quillary-excl");
  std::string read_only = dir.path() + "/ro";
  ASSERT_EQ(mkdir(read_only.c_str(), 0555), 0);
  for (std::vector<std::string> dirs :
       {std::vector<std::string>{dir.path() + "/missing"}, std::vector<std::string>{read_only}}) {
    SCOPED_TRACE(dirs[0]);
    SetLockDirsForTest(dirs);
    PtyPair pty;
    HANDLE h = OpenPort(pty.slave());
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
  }
  SetLockDirsForTest({});
}

TEST(PortLockFolders, TheSystemFolders) {
  std::string folder;
  for (const char* d : {"/var/lock", "/run/lock"})
    if (folder.empty() && access(d, W_OK) == 0) folder = d;
  if (folder.empty()) GTEST_SKIP() << "neither /var/lock nor /run/lock is writable here";
  PtyPair pty;
  std::string lock = folder + "/LCK..pts_" + pty.slave().substr(std::string("/dev/pts/").size());
  // A program killed while it held an earlier pty of this number left its
  // lock; as another user we may not remove it from the sticky folder.
  if (fs::exists(lock) && unlink(lock.c_str()) != 0)
    GTEST_SKIP() << lock << " was left by another user";
  HANDLE h = OpenPort(pty.slave());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(Contents(lock), PidLine(getpid()));
  CloseHandle(h);
  EXPECT_FALSE(fs::exists(lock));
}

// The same cases as an ordinary user, who sees only its own processes.
TEST(AsNobody, TheSameCasesAsUid65534) {
  const test_support::NobodyRun run = test_support::RerunAsNobody("PortHolders.*:PortLock*");
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
