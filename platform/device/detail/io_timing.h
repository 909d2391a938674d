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

// How the read before ended: its state and its last take, made at `at`.
struct ReadEnd {
  ReadState state;
  ReadTake last;
  Clock::time_point at;
};

// For a read that starts at `now` right after `before` (with whatever it
// took at once already counted in `s`): until when it may leave its first
// bytes in the driver. Only after a read that the line filled, within one
// settle period of its last take, so a read on a resting line (a reply to a
// request) still takes its first byte as it comes. The period counts from
// that take and is cut to when the line, at the rate it filled the read
// before, fills this one: a flood still takes at once.
std::optional<Clock::time_point> ReadSettleAfter(const ReadPlan& plan, const ReadState& s,
                                                 const ReadEnd& before, Clock::time_point now);

}  // namespace platform::detail
