// The system's error is kept beside the Windows code, per thread, with its
// text: what the trace and quillary-ports tell a user whose port does not
// open.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/claim/detail/uucp_lock.h"
#include "platform/win/system_error.h"
#include "tests/platform/comm_test_util.h"
#include "tests/support/as_nobody.h"
#include "tests/support/holder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace commtest;
using test_support::Holder;
namespace fs = std::filesystem;

// One failed open as the calling thread sees it: the Windows code, the errno behind it, that
// errno's text and the processes found holding the port. Code and errno are kept apart because
// several errnos share one code.
struct Refusal {
  DWORD code;
  int error;
  std::string text;
  std::vector<pid_t> holders;
};

Refusal OpenRefused(const std::string& path) {
  HANDLE h = OpenPort(path);
  // An unexpected success is closed again and reported as "opened" with code 0, so the caller's
  // comparisons fail and no handle stays open.
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return {ERROR_SUCCESS, 0, "opened", {}};
  }
  // Braces evaluate left to right, so the Windows code is read before the other calls run.
  return {GetLastError(), GetLastSystemError(), SystemErrorText(GetLastSystemError()),
          GetLastErrorHolders()};
}

class KeptError : public ::testing::Test {
 protected:
  test_support::TempDir temp_{"quillary-syserr"};
  // Copies the path out of temp_, which must therefore be declared first.
  const std::string dir = temp_.path();
};

TEST_F(KeptError, EachRefusalKeepsItsErrnoAndText) {
  PtyPair busy;
  // Another process has to hold the port, since the last case expects its pid.
  Holder holder(busy.slave());
  ASSERT_TRUE(holder.held()) << "sleep never held " << busy.slave() << " " << holder.failure();
  fs::create_directory(dir + "/folder");
  // Three of the five cases give ERROR_FILE_NOT_FOUND, with ENOENT, ENOTDIR and ENOTTY; the errno
  // and its text tell them apart.
  struct Case {
    const char* what;
    std::string path;
    DWORD code;
    int error;
    const char* text;
    std::vector<pid_t> holders;
  } cases[] = {
      {"missing", dir + "/none", ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory", {}},
      {"below a file", "/dev/null/x", ERROR_FILE_NOT_FOUND, ENOTDIR, "Not a directory", {}},
      {"a folder", dir + "/folder", ERROR_GEN_FAILURE, EISDIR, "Is a directory", {}},
      {"no serial line",
       "/dev/null",
       ERROR_FILE_NOT_FOUND,
       ENOTTY,
       "Inappropriate ioctl for device",
       {}},
      {"held by another program",
       busy.slave(),
       ERROR_ACCESS_DENIED,
       EBUSY,
       "Device or resource busy",
       {holder.pid()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Refusal r = OpenRefused(c.path);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.holders, c.holders);
  }
}

TEST_F(KeptError, ALiveLockNamesItsHolder) {
  PtyPair pty;
  // Holds /dev/null, not the pty, so the lock file is the one thing that ties this pid to the
  // port.
  Holder live("/dev/null");
  ASSERT_GT(live.pid(), 0) << live.failure();
  platform::detail::SetLockDirsForTest({dir});
  // For /dev/pts/7 this writes LCK..pts_7 with the pid as text.
  std::ofstream(dir + "/LCK..pts_" + pty.slave().substr(std::string("/dev/pts/").size()))
      << std::to_string(live.pid()) << "\n";
  Refusal r = OpenRefused(pty.slave());
  // Undone before the checks, so later tests don't look in this directory.
  platform::detail::SetLockDirsForTest({});
  EXPECT_EQ(r.code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.error, EBUSY);
  EXPECT_EQ(r.holders, std::vector<pid_t>{live.pid()});
}

TEST_F(KeptError, OurOwnSecondOpenIsBusy) {
  PtyPair pty;
  HANDLE first = OpenPort(pty.slave());
  ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  Refusal r = OpenRefused(pty.slave());
  EXPECT_EQ(r.code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.error, EBUSY);
  CloseHandle(first);
}

// As GetLastError: another thread's failure is not ours, and a later error
// without a system cause does not carry the old errno along.
TEST_F(KeptError, PerThreadAndReplacedByTheNextError) {
  EXPECT_EQ(OpenRefused(dir + "/none").error, ENOENT);
  int other = -1;
  DWORD other_code = 0;
  std::thread([&] {
    other = GetLastSystemError();
    // Opening a folder gives EISDIR, so it can't be mistaken for the ENOENT kept on the main
    // thread.
    Refusal r = OpenRefused(dir);
    other_code = r.code;
    other = r.error;
  }).join();
  EXPECT_EQ(other, EISDIR);
  EXPECT_EQ(other_code, ERROR_GEN_FAILURE);
  EXPECT_EQ(GetLastSystemError(), ENOENT) << "the other thread's failure leaked here";

  // No errno lies behind a bad handle, so the ENOENT kept from the open above must be gone
  // afterwards.
  EXPECT_FALSE(CloseHandle(0x7777));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetLastSystemError(), 0);
  EXPECT_TRUE(GetLastErrorHolders().empty());
}

TEST_F(KeptError, ANewThreadStartsWithout) {
  // Sets an error here first; if the value were shared, the new thread would see ENOENT and not 0.
  EXPECT_EQ(OpenRefused(dir + "/none").error, ENOENT);
  int seen = -1;
  std::thread([&] { seen = GetLastSystemError(); }).join();
  EXPECT_EQ(seen, 0);
}

// Run by PermissionDenied as uid 65534, with the paths in the environment.
TEST(DeniedAsNobody, DISABLED_Paths) {
  const char* paths = std::getenv("QUILLARY_TEST_DENIED");
  ASSERT_NE(paths, nullptr);
  std::stringstream list(paths);
  // Splits at colons, so a path with a colon in it would be cut in two.
  for (std::string path; std::getline(list, path, ':');) {
    SCOPED_TRACE(path);
    Refusal r = OpenRefused(path);
    EXPECT_EQ(r.code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.error, EACCES);
    EXPECT_EQ(r.text, "Permission denied");
  }
}

TEST_F(KeptError, PermissionDeniedAsUid65534) {
  if (std::string why = test_support::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  PtyPair pty;
  ASSERT_EQ(chmod(pty.slave().c_str(), 0600), 0);
  const std::string file = dir + "/root-only";
  std::ofstream(file) << "x";
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  // Lets the other user reach the file, so the refusal comes from the file's own mode and not from
  // the folder.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const test_support::NobodyRun run = test_support::RerunAsNobody(
      "DeniedAsNobody.DISABLED_Paths", {"QUILLARY_TEST_DENIED=" + pty.slave() + ":" + file});
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  // A child ended by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
