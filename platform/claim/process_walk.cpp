#include "platform/claim/detail/process_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/win/detail/unique_fd.h"

namespace platform::detail {

namespace {

// Below this, starting threads costs about what they save.
constexpr std::size_t kManyProcesses = 256;
constexpr unsigned kMostThreads = 4;
// Items a walker takes at a time: half a millisecond of work or so, so that
// nobody is left waiting long for the last one.
constexpr std::size_t kRun = 8;

std::atomic<unsigned> forced_threads{0};

pid_t PidOf(const char* name) {
  pid_t pid = 0;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9' || pid > (1 << 26)) return 0;
    pid = pid * 10 + (*name - '0');
  }
  return pid;
}

// /proc read a buffer at a time, so that the walk can start on the first
// processes while the rest are listed.
class ProcLister {
 public:
  ProcLister() : proc_(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), self_(getpid()) {}

  bool operator()(std::vector<pid_t>& more) {
    if (!proc_.Valid()) return false;
    const ssize_t got = getdents64(proc_.Get(), buffer_, sizeof buffer_);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at);
      at += entry->d_reclen;
      const pid_t pid = PidOf(entry->d_name);
      if (pid != 0 && pid != self_) more.push_back(pid);
    }
    return true;
  }

 private:
  UniqueFd proc_;
  pid_t self_;
  alignas(dirent64) char buffer_[8192];
};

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

// The items listed so far, handed out in runs to the walkers, while the
// lister adds more.
class Handout {
 public:
  explicit Handout(std::vector<pid_t> first) : items_(std::move(first)) {}

  void Add(const std::vector<pid_t>& more) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.insert(items_.end(), more.begin(), more.end());
    }
    changed_.notify_all();
  }
  void Listed() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listed_ = true;
    }
    changed_.notify_all();
  }
  // The first failure ends the walk: nobody takes another run.
  void Fail(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = failure;
    }
    changed_.notify_all();
  }
  bool Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_ != nullptr;
  }
  std::exception_ptr Failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

  // Up to kRun items into `run`, waiting for the lister when it has not
  // got that far; 0 once every item is handed out or the walk failed.
  std::size_t Take(pid_t* run) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || next_ < items_.size() || listed_; });
    if (failure_) return 0;
    const std::size_t n = std::min(kRun, items_.size() - next_);
    std::copy_n(items_.begin() + static_cast<std::ptrdiff_t>(next_), n, run);
    next_ += n;
    return n;
  }

  void Walk(unsigned walker, const Visit& visit) {
    try {
      pid_t run[kRun];
      while (const std::size_t n = Take(run))
        for (std::size_t i = 0; i < n; ++i) visit(walker, run[i]);
    } catch (...) {
      Fail(std::current_exception());
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<pid_t> items_;
  std::size_t next_ = 0;
  bool listed_ = false;
  std::exception_ptr failure_;
};

}  // namespace

std::vector<pid_t> OtherProcesses() {
  std::vector<pid_t> pids;
  ProcLister list;
  while (list(pids)) {
  }
  return pids;
}

unsigned WalkThreads(std::size_t processes, unsigned cores) {
  if (cores <= 2 || processes < kManyProcesses) return 1;
  return std::min(cores, kMostThreads);
}

unsigned MostWalkers() {
  return std::max(forced_threads.load(), kMostThreads);
}

void SpreadWalk(const ListMore& list, const Visit& visit) {
  const unsigned forced = forced_threads.load();
  // Enough of the list to tell whether threads pay.
  std::vector<pid_t> items;
  bool more = true;
  while (more && (forced == 0 && items.size() < kManyProcesses)) more = list(items);
  const unsigned threads = forced ? forced : WalkThreads(items.size(), UsableCores());
  if (threads <= 1) {
    while (more) more = list(items);
    for (pid_t item : items) visit(0, item);
    return;
  }
  Handout handout(std::move(items));
  if (!more) handout.Listed();
  std::vector<std::thread> helpers;
  {
    SignalsBlocked blocked;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([&handout, &visit, t] { handout.Walk(t, visit); });
      } catch (...) {
        break;  // a machine out of threads: fewer of us walk it
      }
    }
  }
  // This thread lists the rest while the helpers walk, then joins them.
  try {
    std::vector<pid_t> batch;
    while (more && !handout.Failed()) {
      batch.clear();
      more = list(batch);
      handout.Add(batch);
    }
  } catch (...) {
    handout.Fail(std::current_exception());
  }
  handout.Listed();
  handout.Walk(0, visit);
  for (std::thread& helper : helpers) helper.join();
  if (std::exception_ptr failure = handout.Failure()) std::rethrow_exception(failure);
}

void WalkOtherProcesses(const Visit& visit) {
  ProcLister lister;
  SpreadWalk([&](std::vector<pid_t>& more) { return lister(more); }, visit);
}

void SetWalkThreadsForTest(unsigned threads) {
  forced_threads.store(threads);
}

}  // namespace platform::detail
