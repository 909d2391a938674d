// Where a scroll bar's int value puts the top row of a log whose rows may
// pass what an int holds. Up to the bar's limit a value is a row; above it a
// value stands for `Step()` rows, and only the bar's end stands for the last
// top row, so a bar at its end still follows the tail.
#pragma once

#include <climits>
#include <cstdint>

class RowScroll {
 public:
  // `max_top`: the last row that can be at the top; `limit`: the most the bar holds.
  explicit RowScroll(int64_t max_top = 0, int limit = INT_MAX);

  int64_t MaxTop() const { return max_top_; }
  int64_t Step() const { return step_; }
  int BarMax() const { return bar_max_; }
  // The bar's value for a top row in [0, MaxTop()].
  int BarOf(int64_t top) const;
  // The top row for a bar value in [0, BarMax()].
  int64_t TopOf(int bar) const;
  // A page of `rows` in the bar's units, never less than one.
  int BarPage(int64_t rows) const;

 private:
  int64_t max_top_;
  int64_t step_;
  int bar_max_;
};
