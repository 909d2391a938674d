#include "platform/device/detail/io_timing.h"

namespace platform::detail {

namespace {

std::optional<Millis> Bound(DWORD multiplier, DWORD constant, DWORD size) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  auto ms = static_cast<std::uint64_t>(multiplier) * size + constant;
  return Millis(static_cast<Millis::rep>(ms));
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

}  // namespace platform::detail
