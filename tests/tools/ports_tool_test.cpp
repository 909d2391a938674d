// quillary-ports, run as built, on a ports directory of its own: it lists the
// names the console tries and says why each one that does not open does not.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/as_nobody.h"
#include "tests/support/holder.h"
#include "tests/support/program.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Holder;
using test_support::Program;
using test_support::PtyPair;
namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string failure;  // why the tool did not start
  std::string text;
  // "COM1" -> the rest of its line after the device column.
  std::map<std::string, std::string> verdicts;
};

// Runs quillary-ports on `dir`; as uid 65534 when `nobody`.
Output RunPorts(const std::string& dir, bool nobody = false) {
  Output out;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
  Program::Setup setup;
  setup.dups = {{1, pipe_fds[1]}};
  setup.env = {"QUILLARY_PORTS=" + dir};
  setup.as_nobody = nobody;
  Program tool({QUILLARY_PORTS_BINARY}, setup);
  close(pipe_fds[1]);
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out.text.append(chunk, n);
  close(pipe_fds[0]);
  out.failure = tool.failure();
  out.status = tool.Wait();
  std::stringstream lines(out.text);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream fields(line);
    std::string name, device, rest;
    fields >> name >> device >> std::ws;
    std::getline(fields, rest);
    if (name.rfind("COM", 0) == 0) out.verdicts[name] = device + " " + rest;
  }
  return out;
}

class PortsTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chmod(dir.c_str(), 0755), 0); }
  void Link(const std::string& com, const std::string& target) {
    fs::create_symlink(target, dir + "/" + com);
  }
  test_support::TempDir temp_{"quillary-ports-tool"};
  const std::string dir = temp_.path();
};

TEST_F(PortsTool, SaysWhyEachPortDoesNotOpen) {
  PtyPair free_pty, held_pty;
  Holder holder(held_pty.slave());
  ASSERT_TRUE(holder.held()) << holder.failure();
  fs::create_directory(dir + "/folder");
  Link("COM1", free_pty.slave());
  Link("COM2", dir + "/gone");
  Link("COM3", "/dev/null");
  Link("COM4", held_pty.slave());
  Link("COM5", dir + "/folder");
  Link("COM33", free_pty.slave());  // beyond the names the console tries

  Output out = RunPorts(dir);
  ASSERT_EQ(out.status, 0) << out.failure << out.text;
  const std::map<std::string, std::string> want = {
      {"COM1", free_pty.slave() + " opens"},
      {"COM2", dir + "/gone missing (No such file or directory)"},
      {"COM4", held_pty.slave() + " busy (Device or resource busy): held by pid " +
                   std::to_string(holder.pid()) + " (sleep)"},
      {"COM5", dir + "/folder not a serial device (Is a directory)"},
  };
  EXPECT_EQ(out.verdicts, want) << out.text;
  EXPECT_EQ(out.text.find("dialout"), std::string::npos) << out.text;
}

// A lock that names no process keeps the port, and the reason names it. The
// tool looks in the system's lock folders.
TEST_F(PortsTool, NamesALockThatNamesNoProcess) {
  std::string folder;
  for (const char* d : {"/var/lock", "/run/lock"})
    if (folder.empty() && access(d, W_OK) == 0) folder = fs::canonical(d).string();
  if (folder.empty()) GTEST_SKIP() << "neither /var/lock nor /run/lock is writable here";
  PtyPair pty;
  const std::string lock =
      folder + "/LCK..pts_" + pty.slave().substr(std::string("/dev/pts/").size());
  // Left by a program killed while it held an earlier pty of this number.
  if (fs::exists(lock) && unlink(lock.c_str()) != 0)
    GTEST_SKIP() << lock << " was left by another user";
  const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << lock << ": " << std::strerror(errno);
  ASSERT_EQ(write(fd, "minicom\n", 8), 8);
  close(fd);
  Link("COM1", pty.slave());
  Output out = RunPorts(dir);
  unlink(lock.c_str());
  ASSERT_EQ(out.status, 0) << out.failure << out.text;
  std::string want = pty.slave() + " busy (locked by " + lock + ", which names no process)";
  if (geteuid() != 0) want += "; as an ordinary user you see only your own processes";
  EXPECT_EQ(out.verdicts, (std::map<std::string, std::string>{{"COM1", want}})) << out.text;
}

// As an ordinary user: no permission, and only one's own holders are seen.
TEST_F(PortsTool, AsUid65534) {
  if (std::string why = test_support::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  PtyPair denied, own, others;
  for (const PtyPair* p : {&own, &others}) ASSERT_EQ(chmod(p->slave().c_str(), 0666), 0);
  ASSERT_EQ(chmod(denied.slave().c_str(), 0600), 0);
  Holder own_holder(own.slave(), Holder::Owner::kNobody), root_holder(others.slave());
  ASSERT_TRUE(own_holder.held()) << own_holder.failure();
  ASSERT_TRUE(root_holder.held()) << root_holder.failure();
  Link("COM1", denied.slave());
  Link("COM2", own.slave());
  Link("COM3", others.slave());
  Output out = RunPorts(dir, true);
  if (!out.failure.empty()) GTEST_SKIP() << out.failure;
  ASSERT_TRUE(WIFEXITED(out.status)) << out.status;
  ASSERT_EQ(WEXITSTATUS(out.status), 0) << out.text;
  const std::map<std::string, std::string> want = {
      {"COM1", denied.slave() + " permission denied (Permission denied)"},
      {"COM2", own.slave() + " busy (Device or resource busy): held by pid " +
                   std::to_string(own_holder.pid()) +
                   " (sleep); as an ordinary user you see only your own processes"},
      {"COM3", others.slave() + " opens"},  // root's holder is out of sight
  };
  EXPECT_EQ(out.verdicts, want) << out.text;
  EXPECT_NE(out.text.find("sudo usermod -aG dialout $USER"), std::string::npos) << out.text;
}

TEST_F(PortsTool, AnEmptyDirectoryHasNoPorts) {
  Output out = RunPorts(dir);
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "no ports\n");
}

}  // namespace
