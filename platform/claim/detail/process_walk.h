// Walking every process in /proc, spread over a few threads when there are
// many: each process costs tens of microseconds in the kernel, so 5,000 of
// them keep one thread busy for a third of a second. Listing /proc itself
// takes a tenth of that, so the walk starts on the first processes listed
// while the rest are still being read.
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

// Appends the next few items to `more`; false once there are none left
// (what it appended with that answer still counts).
using ListMore = std::function<bool(std::vector<pid_t>& more)>;
// One item, on the walker numbered `walker`: 0 is the calling thread, the
// helpers count up from 1, below the number of threads WalkThreads gave.
using Visit = std::function<void(unsigned walker, pid_t item)>;

// Calls `visit` once for each item `list` gives, on as many threads as
// WalkThreads gives for the items listed (this one among them), handing
// them out while `list` is still at work, and returns once every call has.
// Fewer threads when the system gives none. A call that throws ends the
// walk with its exception, as does `list`.
void SpreadWalk(const ListMore& list, const Visit& visit);

// SpreadWalk over the processes OtherProcesses would list.
void WalkOtherProcesses(const Visit& visit);

// A bound on the walkers of any walk: `walker` stays below it, so that
// each can keep its finds apart from the others'.
unsigned MostWalkers();

// Tests fix the number of threads, whatever the processes and cores; 0
// leaves it to WalkThreads again.
void SetWalkThreadsForTest(unsigned threads);

}  // namespace platform::detail
