// Walking every process in /proc, spread over a few threads when there are
// many: each process costs tens of microseconds in the kernel, so 5,000 of
// them keep one thread busy for a third of a second.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace platform::detail {

// The processes /proc lists, in its order, but this one.
std::vector<pid_t> OtherProcesses();

// How many threads walk `processes` processes with `cores` cores at hand:
// one on one or two cores, or for a few processes; otherwise up to four.
unsigned WalkThreads(std::size_t processes, unsigned cores);

// Calls `visit(i)` once for each i below `count`, on as many threads as
// WalkThreads gives (this one among them), and returns once every call
// has. Fewer threads when the system gives none. A call that throws ends
// the walk with its exception.
void SpreadWalk(std::size_t count, const std::function<void(std::size_t)>& visit);

// Tests fix the number of threads, whatever the processes and cores; 0
// leaves it to WalkThreads again.
void SetWalkThreadsForTest(unsigned threads);

}  // namespace platform::detail
