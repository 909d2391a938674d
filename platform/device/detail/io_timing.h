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

}  // namespace platform::detail
