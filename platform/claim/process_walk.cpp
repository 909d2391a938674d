#include "platform/claim/detail/process_walk.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace platform::detail {

namespace {

// Below this, starting threads costs about what they save.
constexpr std::size_t kManyProcesses = 256;
constexpr unsigned kMostThreads = 4;

std::atomic<unsigned> forced_threads{0};

pid_t PidOf(const char* name) {
  char* end = nullptr;
  long pid = std::strtol(name, &end, 10);
  return (*name && *end == '\0' && pid > 0) ? static_cast<pid_t>(pid) : 0;
}

// The cores we may run on: taskset and cgroups narrow what the hardware has.
unsigned UsableCores() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const unsigned allowed = static_cast<unsigned>(CPU_COUNT(&set));
    cores = cores == 0 ? allowed : std::min(cores, allowed);
  }
  return std::max(cores, 1u);
}

unsigned ThreadsFor(std::size_t count) {
  if (const unsigned forced = forced_threads.load()) return forced;
  return WalkThreads(count, UsableCores());
}

// Helpers take no signal: the program's handlers expect its own threads.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

std::vector<pid_t> OtherProcesses() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  const pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    const pid_t pid = PidOf(e->d_name);
    if (pid != 0 && pid != self) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

unsigned WalkThreads(std::size_t processes, unsigned cores) {
  if (cores <= 2 || processes < kManyProcesses) return 1;
  return std::min(cores, kMostThreads);
}

void SpreadWalk(std::size_t count, const std::function<void(std::size_t)>& visit) {
  const unsigned threads = ThreadsFor(count);
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) visit(i);
    return;
  }
  // Small runs handed out in turn: processes differ in their descriptors.
  const std::size_t run = std::max<std::size_t>(1, count / (threads * 16));
  std::atomic<std::size_t> next{0};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  auto work = [&] {
    try {
      for (std::size_t first; (first = next.fetch_add(run)) < count;)
        for (std::size_t i = first; i < std::min(count, first + run); ++i) visit(i);
    } catch (...) {
      next.store(count);  // the others stop at their next run
      std::lock_guard<std::mutex> lock(failed_mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  {
    SignalsBlocked blocked;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (...) {
        break;  // a machine out of threads: fewer of us walk it
      }
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) std::rethrow_exception(failed);
}

void SetWalkThreadsForTest(unsigned threads) {
  forced_threads.store(threads);
}

}  // namespace platform::detail
