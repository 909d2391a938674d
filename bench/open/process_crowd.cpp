#include "bench/open/process_crowd.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace bench {

namespace {

// Only what is safe after fork: no allocation, no locks.
[[noreturn]] void Child(pid_t parent, int ready, int fds) {
  // Dies with us even when we are killed outright.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(0);
  for (int i = 0; i < fds; ++i) open("/dev/null", O_RDONLY);
  const char one = 1;
  if (write(ready, &one, 1) != 1) _exit(0);
  close(ready);
  for (;;) pause();
}

// The soft limit up to the hard one, which anyone may do; nothing beyond it.
void AllowProcesses(int count) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t want = limit.rlim_cur + static_cast<rlim_t>(count);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
  setrlimit(RLIMIT_NPROC, &limit);
}

}  // namespace

ProcessCrowd::ProcessCrowd(int count, int fds) {
  AllowProcesses(count);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    shortfall_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const pid_t self = getpid();
  children_.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      Child(self, ready[1], fds);
    }
    if (pid < 0) {
      shortfall_ = std::string("fork: ") + std::strerror(errno);
      break;
    }
    children_.push_back(pid);
  }
  close(ready[1]);
  // Each child closes its end once its descriptors are open; the last one
  // to do so ends the pipe.
  char sink[4096];
  for (;;) {
    const ssize_t n = read(ready[0], sink, sizeof sink);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(ready[0]);
}

ProcessCrowd::~ProcessCrowd() {
  for (pid_t pid : children_) kill(pid, SIGKILL);
  for (pid_t pid : children_)
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

double Median(std::vector<double>& figures) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  const std::size_t mid = figures.size() / 2;
  return figures.size() % 2 ? figures[mid] : (figures[mid - 1] + figures[mid]) / 2;
}

}  // namespace bench
