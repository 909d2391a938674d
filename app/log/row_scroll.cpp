#include "app/log/row_scroll.h"

#include <algorithm>

namespace {

int64_t CeilDiv(int64_t a, int64_t b) {
  return a / b + (a % b != 0);
}

}  // namespace

RowScroll::RowScroll(int64_t max_top, int limit)
    : max_top_(std::max<int64_t>(0, max_top)),
      step_(std::max<int64_t>(1, CeilDiv(max_top_, std::max(1, limit)))),
      bar_max_(int(CeilDiv(max_top_, step_))) {}

int RowScroll::BarOf(int64_t top) const {
  // Below the end, floored: (MaxTop() - 1) / Step() is BarMax() - 1, so only the end is the end.
  if (top >= max_top_) return bar_max_;
  return int(std::max<int64_t>(0, top) / step_);
}

int64_t RowScroll::TopOf(int bar) const {
  if (bar >= bar_max_) return max_top_;
  return std::max(0, bar) * step_;
}

int RowScroll::BarPage(int64_t rows) const {
  return int(std::clamp<int64_t>(rows / step_, 1, INT_MAX));
}
