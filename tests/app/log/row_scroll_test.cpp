/*
 * Checks the two-way mapping between 64-bit log rows and the int range of a scroll bar. A table
 * gives row ranges from none to INT64_MAX with the expected step and bar end; sampled rows then go
 * to the bar and back to test ends, rounding and order. A second test checks the page size in bar
 * units.
 */
#include "app/log/row_scroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t kIntMax = INT_MAX;

struct ScrollCase {
  const char* name;
  int64_t max_top;
  int limit;
  int64_t step;
  int bar_max;
};

// The step is the smallest that fits the range under the limit, and the bar's end rounds up: a
// max_top of 4321 with a limit of 1000 needs step 5, and 4321 / 5 = 864.2 gives 865.
const ScrollCase kCases[] = {
    {"no rows", 0, INT_MAX, 1, 0},
    {"a few rows", 37, INT_MAX, 1, 37},
    {"one below an int", kIntMax - 1, INT_MAX, 1, INT_MAX - 1},
    {"an int's worth", kIntMax, INT_MAX, 1, INT_MAX},
    {"one past an int", kIntMax + 1, INT_MAX, 2, 1 << 30},
    {"2^40", int64_t{1} << 40, INT_MAX, 513, 2143297521},
    {"2^62", int64_t{1} << 62, INT_MAX, (int64_t{1} << 31) + 2, INT_MAX},
    {"the most rows there are", INT64_MAX, INT_MAX, (int64_t{1} << 32) + 3, INT_MAX},
    {"a low limit, within it", 1000, 1000, 1, 1000},
    {"a low limit, past it", 4321, 1000, 5, 865},
};

// Tops to try: both ends, their neighbours, and spread between.
std::vector<int64_t> SampleTops(int64_t max_top) {
  std::vector<int64_t> tops{0, 1, 2, max_top / 3, max_top / 2, max_top - 2, max_top - 1, max_top};
  // Dividing before multiplying keeps the product within int64_t even for INT64_MAX.
  for (int k = 1; k < 50; ++k) tops.push_back(max_top / 50 * k + k);
  std::erase_if(tops, [&](int64_t t) { return t < 0 || t > max_top; });
  // The caller checks that bars never go back as rows grow, so it needs them in order; duplicates
  // do no harm.
  std::sort(tops.begin(), tops.end());
  return tops;
}

TEST(RowScroll, MapsRowsToTheBarAndBackAcrossEveryRange) {
  for (const ScrollCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RowScroll scroll(c.max_top, c.limit);
    EXPECT_EQ(scroll.Step(), c.step);
    EXPECT_EQ(scroll.BarMax(), c.bar_max);
    EXPECT_LE(scroll.BarMax(), c.limit);
    // The ends map to the ends, and nothing short of the last row to the bar's end.
    EXPECT_EQ(scroll.BarOf(0), 0);
    EXPECT_EQ(scroll.TopOf(0), 0);
    EXPECT_EQ(scroll.BarOf(c.max_top), scroll.BarMax());
    EXPECT_EQ(scroll.TopOf(scroll.BarMax()), c.max_top);
    if (c.max_top > 0) {
      EXPECT_LT(scroll.BarOf(c.max_top - 1), scroll.BarMax());
    }

    int last_bar = -1;
    int64_t last_top = -1;
    for (const int64_t top : SampleTops(c.max_top)) {
      SCOPED_TRACE(top);
      const int bar = scroll.BarOf(top);
      // Back to the nearest row at or above, within one step.
      const int64_t back = scroll.TopOf(bar);
      // With step 5, row 4319 goes to bar 863 and back to row 4315, 4 short.
      EXPECT_LE(back, top);
      EXPECT_LT(top - back, scroll.Step());
      EXPECT_EQ(scroll.BarOf(back), bar);
      EXPECT_GE(bar, last_bar);
      EXPECT_GE(back, last_top);
      if (scroll.Step() == 1) {
        EXPECT_EQ(bar, top);  // what fits an int is its own row
      }
      last_bar = bar;
      last_top = back;
    }
    for (const int bar : {1, scroll.BarMax() / 2, scroll.BarMax() - 1}) {
      // With no rows the bar ends at 0 and all three candidates drop out.
      if (bar < 0 || bar >= scroll.BarMax()) continue;
      SCOPED_TRACE(bar);
      EXPECT_EQ(scroll.BarOf(scroll.TopOf(bar)), bar);
      EXPECT_LT(scroll.TopOf(bar), scroll.TopOf(bar + 1));
    }
  }
}

TEST(RowScroll, APageIsTheRowsItHoldsInTheBarsUnits) {
  EXPECT_EQ(RowScroll(5000, INT_MAX).BarPage(20), 20);
  EXPECT_EQ(RowScroll(5000, 1000).BarPage(20), 4);
  // Twenty rows are far less than one step here, yet the page must not fall to 0.
  EXPECT_EQ(RowScroll(int64_t{1} << 62, INT_MAX).BarPage(20), 1);
}

}  // namespace
