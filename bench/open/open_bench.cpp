// The claim check of an open on a busy machine: P extra processes holding
// ten descriptors each, one program holding the port. The holder scan is
// measured against the plainest single-thread walk of the same descriptors,
// alternately in the same run, and the medians compared.
// usage: quillary-bench-open [processes=5000] [rounds=5]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/open/process_crowd.h"
#include "platform/claim/port_check.h"
#include "tests/support/holder.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// User and system time of all our threads, the finished ones included.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and CPU time of one call.
template <typename Call>
void Time(std::vector<double>& wall_ms, std::vector<double>& cpu_ms, Call call) {
  const double cpu = CpuMs();
  const Clock::time_point start = Clock::now();
  call();
  wall_ms.push_back(Ms(Clock::now() - start));
  cpu_ms.push_back(CpuMs() - cpu);
}

// The floor: every process's descriptors listed and statx'ed, nothing else.
long BareWalk() {
  long seen = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[sizeof e->d_name + 16];
    std::snprintf(path, sizeof path, "/proc/%s/fd", e->d_name);
    DIR* fds = opendir(path);
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct statx sx;
      if (statx(dirfd(fds), f->d_name, AT_STATX_DONT_SYNC, STATX_TYPE, &sx) == 0) ++seen;
    }
    closedir(fds);
  }
  closedir(proc);
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  bench::ProcessCrowd crowd(wanted, 10);
  if (!crowd.shortfall().empty())
    std::fprintf(stderr, "open: only %d of %d processes (%s)\n", crowd.size(), wanted,
                 crowd.shortfall().c_str());
  test_support::PtyPair pty;
  test_support::Holder holder(pty.slave());
  if (!holder.held()) {
    std::fprintf(stderr, "open: no program came to hold the port: %s\n", holder.failure().c_str());
    return 1;
  }

  std::vector<double> scan_ms, walk_ms, scan_cpu_ms, walk_cpu_ms;
  long descriptors = 0;
  bool missed = false;
  auto walk = [&] { Time(walk_ms, walk_cpu_ms, [&] { descriptors = BareWalk(); }); };
  auto scan = [&] {
    Time(scan_ms, scan_cpu_ms, [&] {
      missed = missed || platform::CheckPort(pty.slave()) != platform::PortCheck::kBusy;
    });
  };
  // Each goes first in turn: the first of a pair finds colder caches.
  for (int round = 0; round < rounds; ++round) {
    if (round % 2) {
      scan();
      walk();
    } else {
      walk();
      scan();
    }
  }
  if (missed) {
    std::fprintf(stderr, "open: the scan missed the port's holder\n");
    return 1;
  }
  const double scan_median = bench::Median(scan_ms), walk_median = bench::Median(walk_ms);
  // CPU time tells a machine too busy to run our threads from threads that
  // get in each other's way.
  std::printf(
      "open: %ld descriptors walked, %u hardware threads, CPU time holder scan %.1f ms, bare "
      "walk %.1f ms, medians of %d rounds\n",
      descriptors, std::thread::hardware_concurrency(), bench::Median(scan_cpu_ms),
      bench::Median(walk_cpu_ms), rounds);
  std::printf("open: %d processes, %u cores, holder scan %.1f ms, bare walk %.1f ms, ratio %.2f\n",
              crowd.size(), bench::UsableCores(), scan_median, walk_median,
              walk_median > 0 ? scan_median / walk_median : 0.0);
  return 0;
}
