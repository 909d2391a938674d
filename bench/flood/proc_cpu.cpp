#include "bench/flood/proc_cpu.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace flood {

double ProcessCpuSeconds(pid_t pid) {
  // The CPU-time clock counts in nanoseconds; the ticks of /proc/PID/stat are
  // 10 ms, too coarse for a reader that uses a few of them in 20 s.
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0) {
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  const char* p = read ? std::strrchr(line, ')') : nullptr;
  if (!p) return -1;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
      2)
    return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long long VoluntaryWakeups(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  long long sum = 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = std::fopen((tasks + "/" + e->d_name + "/status").c_str(), "r");
    if (!f) continue;  // the thread ended meanwhile
    char line[256];
    long long n = 0;
    while (std::fgets(line, sizeof line, f)) {
      // The match starts at the line's beginning, so nonvoluntary_ctxt_switches is not counted.
      if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1) sum += n;
    }
    std::fclose(f);
  }
  closedir(dir);
  return sum;
}

}  // namespace flood
