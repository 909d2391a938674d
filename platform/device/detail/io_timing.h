// When an overlapped read or write is complete under COMMTIMEOUTS, the way
// Windows defines it. Pure, so both device kinds share it and tests can run
// it on made-up clocks. Internal to the platform layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/types.h"

namespace platform::detail {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct ReadPlan {
  bool immediate = false;          // return at once with what is there
  bool first_byte_ends = false;    // return as soon as anything is there
  std::optional<Millis> total;     // bound on the whole read
  std::optional<Millis> interval;  // quiet time after a byte that ends it
};

ReadPlan MakeReadPlan(const COMMTIMEOUTS& t, DWORD size);
// Bound on a write of `size` bytes; none when both write time-outs are 0.
std::optional<Millis> WriteBound(const COMMTIMEOUTS& t, DWORD size);

struct ReadState {
  std::size_t got = 0;
  std::size_t size = 0;
  Clock::time_point start;
  Clock::time_point last_byte;  // meaningful once got > 0
};

bool ReadComplete(const ReadPlan& plan, const ReadState& s, Clock::time_point now);
// The next moment at which ReadComplete can turn true without new bytes.
std::optional<Clock::time_point> ReadRecheck(const ReadPlan& plan, const ReadState& s);

// One take that got bytes: how many, and since when they came (the previous
// take that got bytes, or the start of the read).
struct ReadTake {
  std::size_t bytes = 0;
  Clock::time_point since;
};

// After `take` at `now` (already counted in `s`), until when the engine may
// leave the read's next bytes in the driver and take them all at once; none
// when it should take them as they come. Only an interval read that the
// line fills slowly settles, for at most a quarter of its interval: its quiet
// time counts from when the bytes are taken, so it never ends early, and
// ends at most one settle period late.
std::optional<Clock::time_point> ReadSettle(const ReadPlan& plan, const ReadState& s,
                                            const ReadTake& take, Clock::time_point now);

}  // namespace platform::detail
