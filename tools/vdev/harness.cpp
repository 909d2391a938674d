/*
 * Runs the device as a child process and gives its users raw access to the port it offers. The
 * constructor makes the directory, starts the child and reads its ready line through a pipe; the
 * destructor stops the child first and only then removes the directory. A pid_ of -1 means there
 * is no child to signal or reap.
 */
#include "tools/vdev/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

namespace vdev {

namespace {

std::string MakeTempDir() {
  // mkdtemp writes the chosen name into this array, so it must not be a string literal.
  char pattern[] = "/tmp/quillary-vdev-test.XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "";
}

pid_t Spawn(const std::vector<std::string>& args, int stdout_fd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The copy made by dup2 stays open across execv, while the pipe's own descriptors close there.
    dup2(stdout_fd, STDOUT_FILENO);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask survives execv; signals blocked in the parent would otherwise start out
    // blocked in the device.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    // Leaves without running the parent's exit handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  return pid;
}

// The first line on `fd`, or "" when none came within `timeout`.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    // End of file, as when the child died early, ends the wait at once.
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

}  // namespace

VdevProcess::VdevProcess(std::vector<std::string> extra, std::string port)
    : port_(std::move(port)), dir_(MakeTempDir()) {
  std::vector<std::string> args = {QUILLARY_VDEV_PATH, "--port", port_, "--ports-dir", dir_};
  args.insert(args.end(), extra.begin(), extra.end());
  int out[2];
  if (dir_.empty() || pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = Spawn(args, out[1]);
  // While the parent held this write end open, the child's death would not show as end of file.
  close(out[1]);
  if (pid_ > 0) ready_line_ = ReadLine(out[0], std::chrono::seconds(10));
  close(out[0]);
}

VdevProcess::~VdevProcess() {
  if (pid_ > 0) Stop(SIGTERM);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

int VdevProcess::Stop(int sig, std::chrono::milliseconds timeout) {
  // Besides sparing a second call, this keeps kill from getting -1, which signals every process
  // the user may signal.
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once reaped, the number may go to another process, so it must not be used again.
  pid_ = -1;
  return status;
}

int OpenRaw(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (fd < 0 || tcgetattr(fd, &tio) != 0) return fd;
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

bool WriteBytes(int fd, const std::vector<std::uint8_t>& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The quiet time restarts with each read. The result can be longer than want, since a read takes
// up to 512 bytes whatever is still missing.
std::vector<std::uint8_t> ReadBytes(int fd, std::size_t want, std::chrono::milliseconds quiet) {
  std::vector<std::uint8_t> got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    std::uint8_t buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

}  // namespace vdev
