// quillary-ports, run as built, on a ports directory of its own: it lists the
// names the console tries and says why each one that does not open does not.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& state, int seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!state()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct Pty {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string slave;
  Pty() {
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~Pty() { close(master); }
};

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// `sleep` with `path` open on descriptor 3, started with exec; forked, so
// made before any thread is.
struct Holder {
  pid_t pid = -1;
  explicit Holder(const std::string& path, bool as_nobody = false) {
    pid = fork();
    if (pid != 0) return;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || dup2(fd, 3) != 3 || (as_nobody && !BecomeNobody())) _exit(78);
    if (fd != 3) close(fd);
    execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    _exit(77);
  }
  bool Holds(const std::string& path) const {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/3", ec) == path;
  }
  ~Holder() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

struct Output {
  int status = -1;
  std::string text;
  // "COM1" -> the rest of its line after the device column.
  std::map<std::string, std::string> verdicts;
};

// Runs quillary-ports on `dir`; as uid 65534 when `nobody`.
Output RunPorts(const std::string& dir, bool nobody = false) {
  Output out;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
  const std::string env = "QUILLARY_PORTS=" + dir;
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], 1);
    if (nobody && !BecomeNobody()) _exit(78);
    putenv(const_cast<char*>(env.c_str()));
    execl(QUILLARY_PORTS_BINARY, QUILLARY_PORTS_BINARY, static_cast<char*>(nullptr));
    _exit(77);
  }
  close(pipe_fds[1]);
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out.text.append(chunk, n);
  close(pipe_fds[0]);
  if (child > 0) waitpid(child, &out.status, 0);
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
  void SetUp() override {
    char name[] = "/tmp/quillary-ports-tool-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  void Link(const std::string& com, const std::string& target) {
    fs::create_symlink(target, dir + "/" + com);
  }
  std::string dir;
};

TEST_F(PortsTool, SaysWhyEachPortDoesNotOpen) {
  Pty free_pty, held_pty;
  Holder holder(held_pty.slave);
  ASSERT_GT(holder.pid, 0);
  ASSERT_TRUE(WaitFor([&] { return holder.Holds(held_pty.slave); }));
  fs::create_directory(dir + "/folder");
  Link("COM1", free_pty.slave);
  Link("COM2", dir + "/gone");
  Link("COM3", "/dev/null");
  Link("COM4", held_pty.slave);
  Link("COM5", dir + "/folder");
  Link("COM33", free_pty.slave);  // beyond the names the console tries

  Output out = RunPorts(dir);
  ASSERT_EQ(out.status, 0) << out.text;
  const std::map<std::string, std::string> want = {
      {"COM1", free_pty.slave + " opens"},
      {"COM2", dir + "/gone missing (No such file or directory)"},
      {"COM4", held_pty.slave + " busy (Device or resource busy): held by pid " +
                   std::to_string(holder.pid) + " (sleep)"},
      {"COM5", dir + "/folder not a serial device (Is a directory)"},
  };
  EXPECT_EQ(out.verdicts, want) << out.text;
  EXPECT_EQ(out.text.find("dialout"), std::string::npos) << out.text;
}

// As an ordinary user: no permission, and only one's own holders are seen.
TEST_F(PortsTool, AsUid65534) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can become uid 65534";
  Pty denied, own, others;
  for (const Pty* p : {&own, &others}) ASSERT_EQ(chmod(p->slave.c_str(), 0666), 0);
  ASSERT_EQ(chmod(denied.slave.c_str(), 0600), 0);
  Holder own_holder(own.slave, true), root_holder(others.slave);
  ASSERT_TRUE(WaitFor([&] { return own_holder.Holds(own.slave); }));
  ASSERT_TRUE(WaitFor([&] { return root_holder.Holds(others.slave); }));
  Link("COM1", denied.slave);
  Link("COM2", own.slave);
  Link("COM3", others.slave);
  Output out = RunPorts(dir, true);
  ASSERT_TRUE(WIFEXITED(out.status)) << out.status;
  if (WEXITSTATUS(out.status) == 77) GTEST_SKIP() << "uid 65534 cannot run the tool";
  if (WEXITSTATUS(out.status) == 78) GTEST_SKIP() << "cannot switch to uid 65534";
  ASSERT_EQ(WEXITSTATUS(out.status), 0) << out.text;
  const std::map<std::string, std::string> want = {
      {"COM1", denied.slave + " permission denied (Permission denied)"},
      {"COM2", own.slave + " busy (Device or resource busy): held by pid " +
                   std::to_string(own_holder.pid) +
                   " (sleep); as an ordinary user you see only your own processes"},
      {"COM3", others.slave + " opens"},  // root's holder is out of sight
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
