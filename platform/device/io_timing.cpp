#include "platform/device/detail/io_timing.h"

#include <algorithm>

namespace platform::detail {

namespace {

// Short beside the interval, and beside what an interval timer of a
// Windows driver itself is late by.
constexpr Millis kSettleCap{25};
// Below the poll's own resolution, settling would only add a wake.
constexpr Millis kSettleFloor{1};

using Seconds = std::chrono::duration<double>;

Seconds SettlePeriod(const ReadPlan& plan) {
  return std::min<Millis>(*plan.interval / 4, kSettleCap);
}

// How long `rest` more bytes take at the rate of `bytes` in `over`.
Seconds Fill(std::size_t rest, std::size_t bytes, Clock::duration over) {
  return Seconds(over) * (static_cast<double>(rest) / static_cast<double>(bytes));
}

// Never past the moment the read may complete without new bytes.
std::optional<Clock::time_point> SettleUntil(const ReadPlan& plan, const ReadState& s,
                                             Clock::time_point from, Seconds settle,
                                             Clock::time_point now) {
  Clock::time_point until = from + std::chrono::duration_cast<Clock::duration>(settle);
  if (auto recheck = ReadRecheck(plan, s)) until = std::min(until, *recheck);
  if (until <= now) return std::nullopt;
  return until;
}

std::optional<Millis> Bound(DWORD multiplier, DWORD constant, DWORD size) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  auto ms = static_cast<std::uint64_t>(multiplier) * size + constant;
  return Millis(static_cast<Millis::rep>(ms));
}

// Two rates, that of the whole read and that of the last take, say when the
// rest of the buffer fills; the faster decides. Filled at once (a flood, or a
// line that speeds up), it is taken at once; filled within half a settle
// period, the read settles until then, so a fast line's bytes wait little in
// the driver. Filled later, it settles a whole period and its last bytes are
// taken at most that late: a wake at such a fill finds a line that comes in
// uneven pieces just short of full, and wakes again for its last few bytes.
Seconds SettleFor(const ReadPlan& plan, Seconds fast) {
  const Seconds period = SettlePeriod(plan);
  return fast < period / 2 ? fast : period;
}

}  // namespace

ReadPlan MakeReadPlan(const COMMTIMEOUTS& t, DWORD size) {
  ReadPlan plan;
  DWORD mult = t.ReadTotalTimeoutMultiplier;
  DWORD constant = t.ReadTotalTimeoutConstant;
  if (t.ReadIntervalTimeout == MAXDWORD) {
    if (mult == 0 && constant == 0) {
      plan.immediate = true;
      return plan;
    }
    if (mult == MAXDWORD && constant != 0 && constant != MAXDWORD) {
      plan.first_byte_ends = true;
      plan.total = Millis(constant);
      return plan;
    }
  } else if (t.ReadIntervalTimeout != 0) {
    plan.interval = Millis(t.ReadIntervalTimeout);
  }
  plan.total = Bound(mult, constant, size);
  return plan;
}

std::optional<Millis> WriteBound(const COMMTIMEOUTS& t, DWORD size) {
  return Bound(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, size);
}

bool ReadComplete(const ReadPlan& plan, const ReadState& s, Clock::time_point now) {
  if (s.got >= s.size || plan.immediate) return true;
  if (plan.first_byte_ends && s.got > 0) return true;
  if (plan.total && now - s.start >= *plan.total) return true;
  return plan.interval && s.got > 0 && now - s.last_byte >= *plan.interval;
}

std::optional<Clock::time_point> ReadRecheck(const ReadPlan& plan, const ReadState& s) {
  std::optional<Clock::time_point> at;
  if (plan.total) at = s.start + *plan.total;
  if (plan.interval && s.got > 0) {
    auto quiet = s.last_byte + *plan.interval;
    if (!at || quiet < *at) at = quiet;
  }
  return at;
}

std::optional<Clock::time_point> ReadSettle(const ReadPlan& plan, const ReadState& s,
                                            const ReadTake& take, Clock::time_point now) {
  if (!plan.interval || s.got == 0 || s.got >= s.size || take.bytes == 0) return std::nullopt;
  const std::size_t rest = s.size - s.got;
  const Seconds settle = SettleFor(
      plan, std::min(Fill(rest, s.got, now - s.start), Fill(rest, take.bytes, now - take.since)));
  if (settle < kSettleFloor) return std::nullopt;
  return SettleUntil(plan, s, now, settle, now);
}

std::optional<Clock::time_point> ReadSettleAfter(const ReadPlan& plan, const ReadState& s,
                                                 const ReadEnd& before, Clock::time_point now) {
  const ReadState& b = before.state;
  if (!plan.interval || s.got >= s.size || b.got == 0 || b.got < b.size) return std::nullopt;
  if (before.last.bytes == 0) return std::nullopt;
  const std::size_t rest = s.size - s.got;
  const Seconds settle =
      SettleFor(plan, std::min(Fill(rest, b.got, before.at - b.start),
                               Fill(rest, before.last.bytes, before.at - before.last.since)));
  auto until = SettleUntil(plan, s, before.at, settle, now);
  if (until && *until - now < kSettleFloor) return std::nullopt;
  return until;
}

}  // namespace platform::detail
