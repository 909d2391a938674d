// A busy machine on demand: child processes that each hold a few descriptors
// on /dev/null and sleep, as long as the object lives. Made before any
// thread and before any pty of ours, so that no child inherits one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class ProcessCrowd {
 public:
  // Up to `count` children with `fds` descriptors each; fewer when the system
  // refuses a fork (see size() and shortfall()). Returns once every child
  // has its descriptors open.
  ProcessCrowd(int count, int fds);
  // Kills and reaps every child. Each also dies with us, however we end.
  ~ProcessCrowd();
  ProcessCrowd(const ProcessCrowd&) = delete;
  ProcessCrowd& operator=(const ProcessCrowd&) = delete;

  int size() const { return static_cast<int>(children_.size()); }
  // Why there are fewer than asked for; empty when there are not.
  const std::string& shortfall() const { return shortfall_; }

 private:
  std::vector<pid_t> children_;
  std::string shortfall_;
};

// Cores this process may run on (taskset narrows it).
unsigned UsableCores();

// The median of the figures, which it reorders.
double Median(std::vector<double>& figures);

}  // namespace bench
