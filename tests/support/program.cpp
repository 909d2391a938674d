/*
 * Forks and execs a program with chosen descriptors, environment and user. The constructor waits
 * on a close-on-exec pipe: end of file means the exec succeeded, a full Report means the child
 * failed and why. From then on pid_ tells the state: positive while there is a child to reap, -1
 * once Stop or Wait has reaped it or when none started.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace test_support {

namespace {

// What the child reports on its close-on-exec pipe when it fails; a pipe
// that closes without a report means the exec went through.
struct Report {
  int exit_code;
  int error;
};

[[noreturn]] void Fail(int report_fd, int exit_code) {
  // errno is saved before write can change it. _exit then skips the exit handlers and stdio
  // buffers inherited from the test.
  const Report r{exit_code, errno};
  (void)!write(report_fd, &r, sizeof r);
  _exit(exit_code);
}

bool Place(int fd, int number) {
  // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
  // cleared by hand.
  if (fd == number) return fcntl(fd, F_SETFD, 0) == 0;
  if (dup2(fd, number) != number) return false;
  return true;
}

// Only async-signal-safe calls between fork and exec: the test may have
// threads.
[[noreturn]] void Child(char* const* argv, char* const* envp, const Program::Setup& setup,
                        int report_fd) {
  for (const auto& [number, ours] : setup.dups)
    if (!Place(ours, number)) Fail(report_fd, Program::kCannotSwitch);
  for (const auto& [number, path] : setup.opens) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || !Place(fd, number)) Fail(report_fd, Program::kCannotSwitch);
    if (fd != number) close(fd);
  }
  // The uid goes last, because changing groups and gid needs the root rights it gives up.
  if (setup.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
    Fail(report_fd, Program::kCannotSwitch);
  execvpe(argv[0], argv, envp);
  Fail(report_fd, Program::kCannotExec);
}

std::string Why(const std::string& name, const Program::Setup& setup, const Report& r) {
  const std::string cause = std::string(": ") + std::strerror(r.error);
  if (r.exit_code == Program::kCannotExec)
    return name + (setup.as_nobody ? " cannot be run by uid 65534" : " cannot be started") + cause;
  return (setup.as_nobody ? "cannot switch to uid 65534 for " : "cannot give descriptors to ") +
         name + cause;
}

}  // namespace

Program::Program(std::vector<std::string> args, const Setup& setup) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = setup.env;
  std::vector<char*> envp;
  // Ours come first, since a lookup normally stops at the first match and so prefers them to an
  // inherited variable of the same name.
  for (auto& e : env) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error_ = errno;
    failure_ = "no pipe for " + args[0];
    return;
  }
  pid_ = fork();
  if (pid_ == 0) Child(argv.data(), envp.data(), setup, report[1]);
  if (pid_ < 0) error_ = errno;
  // With our own write end still open, the read below would never see end of file.
  close(report[1]);
  Report r{};
  ssize_t n;
  do n = read(report[0], &r, sizeof r);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (pid_ < 0) {
    failure_ = args[0] + " cannot be forked: " + std::strerror(error_);
  } else if (n == static_cast<ssize_t>(sizeof r)) {
    // The child is already exiting, so it is reaped here and started() turns false.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    error_ = r.error;
    failure_ = Why(args[0], setup, r);
  }
}

void Program::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int Program::Wait() {
  if (pid_ <= 0) return -1;
  int status = -1;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Forgotten once reaped, so that the destructor can't kill a later process given the same PID.
  pid_ = -1;
  return status;
}

}  // namespace test_support
