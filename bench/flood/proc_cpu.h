// CPU time and voluntary wake-ups of a process, read from /proc.
#pragma once

#include <sys/types.h>

namespace flood {

// CPU time of every thread of `pid` so far, in seconds; negative when it cannot be read.
double ProcessCpuSeconds(pid_t pid);
// CPU time of the calling thread in seconds.
double ThreadCpuSeconds();
// voluntary_ctxt_switches summed over every thread of `pid`.
long long VoluntaryWakeups(pid_t pid);

}  // namespace flood
