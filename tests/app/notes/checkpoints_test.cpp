/*
 * Checks the store of saved states from which a long log is replayed. Offer keeps a state at
 * multiples of a spacing, Leave adds the one place where a replay stopped, and Before picks the
 * latest of these at or before a line, or the start with a null state. The tests cover thinning at
 * the cap, the rule that large states are saved less often, the byte count and Clear.
 */
#include "app/notes/checkpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using notes::Checkpoints;
using notes::SavedState;

struct FakeState : notes::NoterState {
  FakeState(std::string n, size_t b) : name(std::move(n)), bytes(b) {}
  size_t HeldBytes() const override { return bytes; }
  std::string name;
  size_t bytes;
};

SavedState State(const std::string& name, size_t bytes = 100) {
  return std::make_shared<FakeState>(name, bytes);
}

std::string NameOf(const SavedState& state) {
  // The downcast relies on every state in these tests being a FakeState; null stands for the start
  // of the log.
  return state ? static_cast<const FakeState&>(*state).name : "start";
}

constexpr int64_t K = Checkpoints::kEvery;

TEST(CheckpointsTest, OnlyLinesAtTheSpacingPastTheStartAreOffered) {
  const struct {
    int64_t line;
    bool offered;
  } cases[] = {{0, false}, {1, false}, {K - 1, false}, {K, true}, {K + 1, false}, {3 * K, true}};
  const Checkpoints points;
  for (const auto& c : cases) EXPECT_EQ(points.Offered(c.line), c.offered) << c.line;
}

// A long log's places thin out past the cap: every other one goes and the
// spacing doubles, so the places stay few; a replay then starts from the
// latest multiple of the spacing, with the state saved there. A state that
// neighbours share counts once, thinned or not.
TEST(CheckpointsTest, PastTheCapEveryOtherPlaceGoesAndTheSpacingDoubles) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one state shared" : "a state each");
    Checkpoints points(4);
    const SavedState same = State("same", 10);
    std::vector<SavedState> saved;
    constexpr int64_t kOffers = 400;
    for (int64_t n = 1; n <= kOffers; ++n) {
      // Kept for each n, offered or not, so that the state for line n * K is saved[n - 1].
      saved.push_back(shared ? same : State("s" + std::to_string(n), 10));
      if (points.Offered(n * K)) points.Offer(n * K, saved.back());
      // Reaching the cap already thins, so with a cap of 4 the count stays at 3 or less.
      ASSERT_LT(points.Count(), 4u) << n;
    }
    const int64_t spacing = points.Spacing();
    // Fewer than 4 places over 400 * K lines need a spacing of at least 100 * K.
    ASSERT_GE(spacing, kOffers * K / 4);
    ASSERT_EQ(spacing % K, 0);
    EXPECT_FALSE(points.Offered(spacing + K));
    EXPECT_TRUE(points.Offered(2 * spacing));
    // Rounds down to the spacing: at 128 * K, say, the last place is 384 * K.
    const int64_t last = kOffers * K / spacing * spacing;
    for (int64_t line = 0; line <= (kOffers + 1) * K; line += K / 2) {
      SCOPED_TRACE(line);
      const Checkpoints::Start start = points.Before(line);
      ASSERT_EQ(start.line, std::min(line / spacing * spacing, last));
      ASSERT_EQ(start.state, start.line == 0 ? nullptr : saved[size_t(start.line / K - 1)]);
    }
    // The upper bound below leaves room for the list of places itself, at most one entry for each
    // of the cap's 4.
    const size_t states = shared ? 10 : 10 * points.Count();
    EXPECT_GE(points.HeldBytes(), states);
    EXPECT_LE(points.HeldBytes(), 4 * sizeof(Checkpoints::Start) + states);
    points.Clear();
    EXPECT_EQ(points.Spacing(), K);
  }
}

struct BeforeCase {
  const char* name;
  int64_t line;
  std::string state;
  int64_t from;
};

TEST(CheckpointsTest, ReplayStartsFromTheLatestStateSavedAtOrBeforeTheLine) {
  Checkpoints points;
  points.Offer(K, State("a"));
  points.Offer(2 * K, State("b"));
  points.Offer(3 * K, State("c"));
  const BeforeCase cases[] = {
      {"the first line", 0, "start", 0},
      {"before the first checkpoint", K - 1, "start", 0},
      {"on a checkpoint", K, "a", K},
      {"just after one", K + 1, "a", K},
      {"just before the next", 2 * K - 1, "a", K},
      {"on the last", 3 * K, "c", 3 * K},
      {"far past the last", 40 * K, "c", 3 * K},
  };
  for (const BeforeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Checkpoints::Start start = points.Before(c.line);
    EXPECT_EQ(NameOf(start.state), c.state);
    EXPECT_EQ(start.line, c.from);
  }
}

TEST(CheckpointsTest, WhereAReplayStoppedServesLinesFromThereToTheNextCheckpoint) {
  Checkpoints points;
  points.Offer(K, State("a"));
  points.Offer(2 * K, State("b"));
  points.Leave(K + 200, State("left"));
  // The later of the two kinds of place wins: for 2 * K + 5 the checkpoint at 2 * K is nearer than
  // K + 200. The offsets need K above 900, so that K + 900 comes before 2 * K.
  const BeforeCase cases[] = {
      {"before the place", K + 199, "a", K},
      {"at the place", K + 200, "left", K + 200},
      {"past it", K + 900, "left", K + 200},
      {"past the next checkpoint", 2 * K + 5, "b", 2 * K},
  };
  for (const BeforeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Checkpoints::Start start = points.Before(c.line);
    EXPECT_EQ(NameOf(start.state), c.state);
    EXPECT_EQ(start.line, c.from);
  }
  // Only the newest place is kept.
  points.Leave(2 * K + 100, State("later"));
  // The place at K + 200 is gone, so this falls back to the checkpoint at K.
  EXPECT_EQ(NameOf(points.Before(K + 900).state), "a");
  EXPECT_EQ(NameOf(points.Before(2 * K + 150).state), "later");
}

TEST(CheckpointsTest, AStateThatHoldsMuchIsSavedLessOften) {
  // Past a checkpoint's lines per byte a new state waits for more lines; the
  // same state again costs nothing and is always kept.
  const size_t fits = size_t(K / Checkpoints::kLinesPerStateByte);
  Checkpoints points;
  points.Offer(K, State("small", fits));
  const SavedState big = State("big", 3 * fits);
  points.Offer(2 * K, big);  // waits for three spacings since "small"
  points.Offer(3 * K, big);
  points.Offer(4 * K, big);  // kept
  points.Offer(5 * K, big);  // the same state: kept
  points.Offer(6 * K, State("bigger", 3 * fits));
  // K, 4 * K and 5 * K are kept. The new state at 6 * K comes one spacing after the last place and
  // needs three.
  EXPECT_EQ(points.Count(), 3u);
  EXPECT_EQ(NameOf(points.Before(3 * K + 1).state), "small");
  EXPECT_EQ(NameOf(points.Before(4 * K).state), "big");
  EXPECT_EQ(NameOf(points.Before(6 * K).state), "big");
  EXPECT_EQ(points.Before(6 * K).line, 5 * K);
  // Shared states are counted once.
  EXPECT_GE(points.HeldBytes(), 4 * fits);
  // Counting the big state at both its places would give 7 * fits.
  EXPECT_LT(points.HeldBytes(), 5 * fits);
}

TEST(CheckpointsTest, ClearingForgetsEveryPlace) {
  Checkpoints points;
  points.Offer(K, State("a"));
  points.Leave(K + 10, State("left"));
  points.Clear();
  EXPECT_EQ(points.Count(), 0u);
  EXPECT_EQ(points.HeldBytes(), 0u);
  // K + 20 lies past both former places, so either one left behind would be found.
  const Checkpoints::Start start = points.Before(K + 20);
  EXPECT_EQ(start.line, 0);
  EXPECT_EQ(start.state, nullptr);
}

}  // namespace
