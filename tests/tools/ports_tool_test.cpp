// quillary-ports, run as built, on a ports directory of its own: it lists the
// names the console tries and says why each one that does not open does not.
#include <fcntl.h>
#include <grp.h>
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
#include <vector>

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
  std::string err;
  // "COM1" -> the rest of its line after the device column.
  std::map<std::string, std::string> verdicts;
};

std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  close(fd);
  return text;
}

// Runs quillary-ports on `dir` with `args`; as uid 65534 when `nobody`.
Output RunPorts(const std::string& dir, bool nobody = false,
                const std::vector<std::string>& args = {}) {
  Output out;
  int out_fds[2], err_fds[2];
  if (pipe2(out_fds, O_CLOEXEC) != 0) return out;
  if (pipe2(err_fds, O_CLOEXEC) != 0) {
    close(out_fds[0]);
    close(out_fds[1]);
    return out;
  }
  Program::Setup setup;
  setup.dups = {{1, out_fds[1]}, {2, err_fds[1]}};
  setup.env = {"QUILLARY_PORTS=" + dir};
  setup.as_nobody = nobody;
  std::vector<std::string> argv{QUILLARY_PORTS_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Program tool(argv, setup);
  close(out_fds[1]);
  close(err_fds[1]);
  // Both are short, far below a pipe's buffer: one, then the other.
  out.text = ReadAll(out_fds[0]);
  out.err = ReadAll(err_fds[0]);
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

std::string GroupOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "?";
  const group* entry = getgrgid(st.st_gid);
  return entry ? entry->gr_name : std::to_string(st.st_gid);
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
// Joining a group is advised only where the group may open the device.
TEST_F(PortsTool, AsUid65534) {
  if (std::string why = test_support::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  PtyPair owner_only, group_may, own, others;
  for (const PtyPair* p : {&own, &others}) ASSERT_EQ(chmod(p->slave().c_str(), 0666), 0);
  ASSERT_EQ(chmod(owner_only.slave().c_str(), 0600), 0);
  ASSERT_EQ(chmod(group_may.slave().c_str(), 0660), 0);
  Holder own_holder(own.slave(), Holder::Owner::kNobody), root_holder(others.slave());
  ASSERT_TRUE(own_holder.held()) << own_holder.failure();
  ASSERT_TRUE(root_holder.held()) << root_holder.failure();
  Link("COM1", owner_only.slave());
  Link("COM2", own.slave());
  Link("COM3", others.slave());
  Link("COM4", group_may.slave());
  Output out = RunPorts(dir, true);
  if (!out.failure.empty()) GTEST_SKIP() << out.failure;
  ASSERT_TRUE(WIFEXITED(out.status)) << out.status;
  ASSERT_EQ(WEXITSTATUS(out.status), 0) << out.text;
  const std::map<std::string, std::string> want = {
      {"COM1", owner_only.slave() + " permission denied (Permission denied)"},
      {"COM2", own.slave() + " busy (Device or resource busy): held by pid " +
                   std::to_string(own_holder.pid()) +
                   " (sleep); as an ordinary user you see only your own processes"},
      {"COM3", others.slave() + " opens"},  // root's holder is out of sight
      {"COM4", group_may.slave() + " permission denied (Permission denied)"},
  };
  EXPECT_EQ(out.verdicts, want) << out.text;
  const std::string group = GroupOf(group_may.slave());
  const std::string hint = "The group " + group +
                           " may open COM4; to join it:\n  sudo usermod -aG " + group +
                           " $USER   (then log out and in again)\n";
  EXPECT_NE(out.text.find(hint), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("usermod"), out.text.rfind("usermod")) << "one hint only: " << out.text;
}

// A link target is printed as part of its line: a newline in it cannot
// forge a line of its own, nor an escape reach the terminal.
TEST_F(PortsTool, ControlCharactersInATargetStayInItsLine) {
  Link("COM6", dir + "/gone\nCOM9   /dev/ttyS0   opens\x1b[2J");
  Output out = RunPorts(dir);
  ASSERT_EQ(out.status, 0) << out.failure << out.text;
  EXPECT_EQ(out.text,
            "COM6   " + dir +
                "/gone?COM9   /dev/ttyS0   opens?[2J missing (No such file or directory)\n");
}

TEST_F(PortsTool, HelpAndUnknownArguments) {
  const std::string usage_line = "usage: quillary-ports [--help]\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_out;  // on stdout, else with the complaint on stderr
  } cases[] = {
      {{"--help"}, 0, true},          {{"-h"}, 0, true},
      {{"--bogus"}, 2, false},        {{"--he"}, 2, false},  // no abbreviations
      {{"--help=yes"}, 2, false},     {{"COM1"}, 2, false},
      {{"COM1", "--help"}, 2, false}, {{""}, 2, false},
  };
  for (const Case& c : cases) {
    const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    SCOPED_TRACE(shown);
    Output out = RunPorts(dir, false, c.args);
    ASSERT_TRUE(WIFEXITED(out.status)) << out.failure << out.status;
    EXPECT_EQ(WEXITSTATUS(out.status), c.status);
    if (c.usage_out) {
      EXPECT_EQ(out.text.rfind(usage_line, 0), 0u) << out.text;
      EXPECT_EQ(out.err, "");
    } else {
      EXPECT_EQ(out.text, "") << "no listing after a bad argument";
      EXPECT_EQ(
          out.err.rfind("quillary-ports: unknown argument: " + c.args[0] + "\n" + usage_line, 0),
          0u)
          << out.err;
    }
  }
}

TEST_F(PortsTool, AnEmptyDirectoryHasNoPorts) {
  Output out = RunPorts(dir);
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "no ports\n");
}

}  // namespace
