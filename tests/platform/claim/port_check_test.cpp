// The check that lets a port join the list after start: the open's own claim
// check and the permission it would need, and never an open of the device,
// which on a real line raises DTR and RTS.
#include "platform/claim/port_check.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/claim/detail/uucp_lock.h"
#include "tests/support/as_nobody.h"
#include "tests/support/holder.h"
#include "tests/support/program.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::CheckPort;
using platform::PortCheck;
using test_support::Holder;
using test_support::Program;
using test_support::PtyPair;

// Sets up devices in known states and compares CheckPort's verdict on each with a table, while
// inotify watches that the check opens none of the watched devices. The fixture points the lock
// folders at a temporary one, so that locks can be planted there and read back afterwards.
// Permission is tested in a second run of this program as another user, which gets its two device
// paths through the environment.
std::string LockText(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PortCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::detail::SetLockDirsForTest({locks_.path()}); }
  // An empty list ends the override, which would otherwise outlive the temporary folder and reach
  // later tests.
  void TearDown() override { platform::detail::SetLockDirsForTest({}); }
  std::string LockOf(const PtyPair& pty) {
    // The lock is named after the device without /dev/, its slash turned into an underscore:
    // /dev/pts/7 gives LCK..pts_7.
    return locks_.path() + "/LCK..pts_" + pty.slave().substr(std::string("/dev/pts/").size());
  }
  test_support::TempDir locks_{"quillary-check-locks"};
  test_support::TempDir dir_{"quillary-check"};
};

TEST_F(PortCheckTest, ListableOnlyWhatOpensAndNobodyHolds) {
  PtyPair free_pty, held_pty, locked_pty, stale_pty;
  Holder holder(held_pty.slave());
  ASSERT_TRUE(holder.held()) << holder.failure();
  Program live({"sleep", "300"});
  ASSERT_TRUE(live.started()) << live.failure();
  Program done({"true"});
  const pid_t dead = done.pid();
  // Waiting reaps the program, so its PID no longer names a process when the stale lock is
  // written.
  done.Wait();
  std::ofstream(LockOf(locked_pty)) << LockText(live.pid());
  std::ofstream(LockOf(stale_pty)) << LockText(dead);
  std::ofstream(dir_.path() + "/file") << "x";

  struct Case {
    const char* what;
    std::string device;
    PortCheck check;
  } cases[] = {
      {"a free pty", free_pty.slave(), PortCheck::kListable},
      {"a pty another program has open", held_pty.slave(), PortCheck::kBusy},
      {"a pty a live lock names", locked_pty.slave(), PortCheck::kBusy},
      {"a pty a stale lock names", stale_pty.slave(), PortCheck::kListable},
      {"a network port, not connected to", "tcp://127.0.0.1:9", PortCheck::kListable},
      {"absent", dir_.path() + "/none", PortCheck::kNoPort},
      {"a file", dir_.path() + "/file", PortCheck::kNoPort},
      {"a folder", dir_.path(), PortCheck::kNoPort},
      {"/dev/null", "/dev/null", PortCheck::kNoPort},
      {"/dev/ptmx, which would make a pty", "/dev/ptmx", PortCheck::kNoPort},
  };
  // The watches start after the holder has opened its pty, so that open leaves no event.
  // Non-blocking, because the read below expects to find nothing and would otherwise wait for
  // ever.
  const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  for (const PtyPair* pty : {&free_pty, &held_pty, &locked_pty, &stale_pty})
    ASSERT_GE(inotify_add_watch(opens, pty->slave().c_str(), IN_OPEN), 0);
  ASSERT_GE(inotify_add_watch(opens, "/dev/ptmx", IN_OPEN), 0);
  for (const Case& c : cases) EXPECT_EQ(CheckPort(c.device), c.check) << c.what;

  char events[4096];
  // With no event queued the read fails at once; a single IN_OPEN would make it return a positive
  // count.
  EXPECT_LT(read(opens, events, sizeof events), 0) << "a device was opened";
  close(opens);
  // The check writes no lock of its own and removes none.
  EXPECT_EQ(Contents(LockOf(stale_pty)), LockText(dead));
  EXPECT_EQ(Contents(LockOf(locked_pty)), LockText(live.pid()));
  // A free port gets no lock file from being checked.
  EXPECT_EQ(access(LockOf(free_pty).c_str(), F_OK), -1);
}

// Run by NotOursToOpenAsUid65534, with the paths in the environment.
TEST(PortCheckAsNobody, DISABLED_DeniedAndOpen) {
  const char* denied = std::getenv("QUILLARY_TEST_DENIED");
  const char* open = std::getenv("QUILLARY_TEST_OPEN");
  // Without both paths there is nothing to check; the DISABLED_ prefix keeps this test out of
  // ordinary runs, where they are not set.
  ASSERT_TRUE(denied && open);
  EXPECT_EQ(CheckPort(denied), PortCheck::kDenied);
  EXPECT_EQ(CheckPort(open), PortCheck::kListable);
}

TEST(PortCheck, NotOursToOpenAsUid65534) {
  if (std::string why = test_support::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  PtyPair denied, open;
  // Mode 0600 leaves the pty to its owner, so uid 65534 is denied; 0666 below lets anyone open the
  // other.
  ASSERT_EQ(chmod(denied.slave().c_str(), 0600), 0);
  ASSERT_EQ(chmod(open.slave().c_str(), 0666), 0);
  const test_support::NobodyRun run = test_support::RerunAsNobody(
      "PortCheckAsNobody.DISABLED_DeniedAndOpen",
      {"QUILLARY_TEST_DENIED=" + denied.slave(), "QUILLARY_TEST_OPEN=" + open.slave()});
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  // The exit status means something only if the run ended by itself and not by a signal;
  // googletest exits with 0 when no test failed.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
