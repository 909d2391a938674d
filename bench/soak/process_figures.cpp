/*
 * Samples the calling process through Linux's /proc, counting directory entries for descriptors
 * and threads and converting resident pages to MiB.
 */
#include "bench/soak/process_figures.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

namespace soak {

namespace {

// Skips dot entries; a directory that cannot be opened counts as 0.
int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

double ResidentMiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  // For example, 2560 pages of 4096 bytes give 10 MiB.
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures f;
  f.fds = CountEntries("/proc/self/fd") - 1;  // less the one opendir holds
  f.threads = CountEntries("/proc/self/task");
  f.rss_mib = ResidentMiB();
  return f;
}

}  // namespace soak
