#include "platform/device/detail/io_timing.h"

#include <gtest/gtest.h>

namespace platform::detail {
namespace {

Clock::time_point At(int ms) {
  return Clock::time_point() + Millis(ms);
}

TEST(ReadTiming, CompletionTable) {
  struct Case {
    const char* what;
    // The fields are read interval, read multiplier, read constant and then the two write values.
    // With {0, 10, 100} and a size of 10 the bound is 10 * 10 + 100 = 200, so a short read is
    // still open at 199 and complete at 200.
    COMMTIMEOUTS t;
    std::size_t size, got;
    int last_byte, now;
    bool complete;
  } cases[] = {
      {"interval: no first byte, no limit", {100, 0, 0, 0, 0}, 64, 0, 0, 100000, false},
      {"interval: still inside the gap", {100, 0, 0, 0, 0}, 64, 5, 1000, 1099, false},
      {"interval: quiet long enough", {100, 0, 0, 0, 0}, 64, 5, 1000, 1100, true},
      {"interval: buffer full", {100, 0, 0, 0, 0}, 64, 64, 10, 10, true},
      {"MAXDWORD: at once, empty", {MAXDWORD, 0, 0, 0, 0}, 64, 0, 0, 0, true},
      {"totals: before the bound", {0, 10, 100, 0, 0}, 10, 3, 0, 199, false},
      {"totals: bound reached, short", {0, 10, 100, 0, 0}, 10, 3, 0, 200, true},
      {"totals: bound reached, empty", {0, 10, 100, 0, 0}, 10, 0, 0, 200, true},
      {"interval and total: gap first", {50, 0, 1000, 0, 0}, 10, 2, 100, 150, true},
      {"interval and total: total first", {500, 0, 300, 0, 0}, 10, 2, 100, 300, true},
      {"no time-outs: waits for all", {0, 0, 0, 0, 0}, 10, 9, 0, 100000, false},
      {"first byte ends: waiting", {MAXDWORD, MAXDWORD, 500, 0, 0}, 10, 0, 0, 499, false},
      {"first byte ends: a byte", {MAXDWORD, MAXDWORD, 500, 0, 0}, 10, 1, 1, 1, true},
      {"first byte ends: bound", {MAXDWORD, MAXDWORD, 500, 0, 0}, 10, 0, 0, 500, true},
  };
  for (const Case& c : cases) {
    ReadPlan plan = MakeReadPlan(c.t, static_cast<DWORD>(c.size));
    ReadState s{c.got, c.size, At(0), At(c.last_byte)};
    EXPECT_EQ(ReadComplete(plan, s, At(c.now)), c.complete) << c.what;
  }
}

TEST(ReadTiming, RecheckIsTheEarlierOfGapAndBound) {
  ReadPlan gap = MakeReadPlan({100, 0, 0, 0, 0}, 64);
  // Before the first byte the gap is not running, and without a total bound there is no time to
  // look again.
  EXPECT_FALSE(ReadRecheck(gap, {0, 64, At(0), At(0)}));
  EXPECT_EQ(ReadRecheck(gap, {3, 64, At(0), At(40)}), At(140));
  ReadPlan both = MakeReadPlan({100, 2, 50, 0, 0}, 10);  // bound 70 ms
  EXPECT_EQ(ReadRecheck(both, {0, 10, At(0), At(0)}), At(70));
  // The gap would end at 5 + 100 = 105, so the bound at 70 wins.
  EXPECT_EQ(ReadRecheck(both, {1, 10, At(0), At(5)}), At(70));
  EXPECT_FALSE(ReadRecheck(MakeReadPlan({0, 0, 0, 0, 0}, 10), {1, 10, At(0), At(5)}));
}

// Whether a read leaves its next bytes in the driver after a take, and until
// when. Reads of 2048 bytes started at 0; the take ended at `now`.
TEST(ReadTiming, SettleTable) {
  const COMMTIMEOUTS gap100{100, 0, 0, 0, 0};
  struct Case {
    const char* what;
    COMMTIMEOUTS t;
    std::size_t got, taken;
    int since, now;
    int settle;  // -1: none
  } cases[] = {
      {"115200 baud: 115 bytes every 10 ms", gap100, 230, 115, 10, 20, 45},
      {"a trickle after a long quiet line", gap100, 115, 115, 0, 10000, 10025},
      {"the first take as the read starts", gap100, 115, 115, 0, 0, -1},
      {"a flood: the read's own rate fills it", gap100, 1500, 10, 1, 2, -1},
      {"speeding up: the last take's rate fills it", gap100, 1700, 1600, 99, 100, -1},
      {"filling within half a period: settles until it fills", gap100, 1900, 115, 90, 100, 108},
      // The read's own rate would fill it by 120, the last take's by 130: a
      // line in uneven pieces would wake short of full.
      {"nearly full: settles a whole period", gap100, 1700, 115, 90, 100, 125},
      {"uneven pieces: a big last take does not wake it early", gap100, 1800, 350, 131, 156, 181},
      {"full", gap100, 2048, 115, 90, 100, -1},
      {"the take got nothing", gap100, 230, 0, 10, 20, -1},
      {"a short interval settles a quarter of it", {40, 0, 0, 0, 0}, 230, 115, 10, 20, 30},
      {"an interval too short to settle in", {3, 0, 0, 0, 0}, 230, 115, 10, 20, -1},
      {"never past the total bound", {100, 0, 30, 0, 0}, 230, 115, 10, 20, 30},
      {"totals only: no interval to settle in", {0, 0, 500, 0, 0}, 230, 115, 10, 20, -1},
      {"no time-outs at all", {0, 0, 0, 0, 0}, 230, 115, 10, 20, -1},
      {"first byte ends the read", {MAXDWORD, MAXDWORD, 500, 0, 0}, 230, 115, 10, 20, -1},
  };
  for (const Case& c : cases) {
    ReadPlan plan = MakeReadPlan(c.t, 2048);
    ReadState s{c.got, 2048, At(0), At(c.now)};
    auto until = ReadSettle(plan, s, {c.taken, At(c.since)}, At(c.now));
    if (c.settle < 0) {
      EXPECT_FALSE(until) << c.what;
      continue;
    }
    ASSERT_TRUE(until) << c.what;
    EXPECT_EQ(std::chrono::round<Millis>(*until - At(0)).count(), c.settle) << c.what;
    // Bytes are taken no later than this, so the quiet time never ends early.
    auto recheck = ReadRecheck(plan, s);
    ASSERT_TRUE(recheck) << c.what;
    EXPECT_LE(*until, *recheck) << c.what;
  }
}

// Whether a read that starts at `start` leaves its first bytes in the driver
// after the read before it, and until when. The read before (2048 bytes,
// started at 0) ended at 178 ms with a take of `last` bytes since `since`:
// full, as a 115200 baud line fills it, unless `before_got` says otherwise.
TEST(ReadTiming, SettleAfterTheReadBeforeTable) {
  const COMMTIMEOUTS gap100{100, 0, 0, 0, 0};
  struct Case {
    const char* what;
    COMMTIMEOUTS t;
    std::size_t before_got, last;
    int since, start;
    std::size_t got;  // taken at once by the new read
    int settle;       // -1: none
  } cases[] = {
      {"115200 baud: one settle period after the last take", gap100, 2048, 350, 153, 178, 0, 203},
      {"with bytes left over from the read before", gap100, 2048, 350, 153, 178, 100, 203},
      {"started a little later: the period still counts from the take", gap100, 2048, 350, 153, 190,
       0, 203},
      {"the read before ended on its interval: a reply's first byte", gap100, 500, 116, 60, 178, 0,
       -1},
      {"started a settle period after the take: the line rests", gap100, 2048, 350, 153, 203, 0,
       -1},
      {"nearly filled by what was left: settles until it fills", gap100, 2048, 350, 153, 178, 1900,
       189},
      {"half filled by what was left: a whole period from the take", gap100, 2048, 350, 153, 178,
       1800, 203},
      {"the last take fills it at once: a line that sped up", gap100, 2048, 2000, 177, 178, 200,
       -1},
      {"a short interval settles a quarter of it", {40, 0, 0, 0, 0}, 2048, 350, 153, 178, 0, 188},
      {"never past the total bound", {100, 0, 10, 0, 0}, 2048, 350, 153, 178, 0, 188},
      {"full at once", gap100, 2048, 350, 153, 178, 2048, -1},
      {"totals only: no interval to settle in", {0, 0, 500, 0, 0}, 2048, 350, 153, 178, 0, -1},
      {"first byte ends the read", {MAXDWORD, MAXDWORD, 500, 0, 0}, 2048, 350, 153, 178, 0, -1},
  };
  for (const Case& c : cases) {
    ReadPlan plan = MakeReadPlan(c.t, 2048);
    const ReadEnd before{{c.before_got, 2048, At(0), At(178)}, {c.last, At(c.since)}, At(178)};
    ReadState s{c.got, 2048, At(c.start), At(c.start)};
    auto until = ReadSettleAfter(plan, s, before, At(c.start));
    if (c.settle < 0) {
      EXPECT_FALSE(until) << c.what;
      continue;
    }
    ASSERT_TRUE(until) << c.what;
    EXPECT_EQ(std::chrono::round<Millis>(*until - At(0)).count(), c.settle) << c.what;
    // At most one settle period after the bytes last taken, and never past
    // the moment the read may end without new bytes.
    EXPECT_LE(*until, At(178 + 25)) << c.what;
    if (auto recheck = ReadRecheck(plan, s)) {
      EXPECT_LE(*until, *recheck) << c.what;
    }
  }
}

TEST(WriteTiming, BoundIsMultiplierTimesSizePlusConstant) {
  EXPECT_FALSE(WriteBound({0, 0, 0, 0, 0}, 100));
  EXPECT_EQ(WriteBound({0, 0, 0, 2, 100}, 50), Millis(200));
  EXPECT_EQ(WriteBound({0, 0, 0, 0, 30}, 50), Millis(30));
  // In 32 bits this sum would wrap to 0, so the factors have to be widened before they are
  // multiplied.
  EXPECT_EQ(WriteBound({0, 0, 0, MAXDWORD, MAXDWORD}, MAXDWORD),
            Millis(std::uint64_t{MAXDWORD} * MAXDWORD + MAXDWORD));
}

}  // namespace
}  // namespace platform::detail
