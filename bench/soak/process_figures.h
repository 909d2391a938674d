// What the process holds: open descriptors, threads, resident memory.
#pragma once

namespace soak {

struct ProcessFigures {
  int fds = 0;
  int threads = 0;
  double rss_mib = 0;
};

ProcessFigures MeasureProcess();

}  // namespace soak
