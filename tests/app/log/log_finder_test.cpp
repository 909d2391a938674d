// The finder over a log of many blocks: from wherever the search starts, it
// lands on the next match in reading order (wrapping), numbers it, counts every
// match once, and steps through them all both ways.
#include "app/log/log_finder.h"

#include <gtest/gtest.h>

#include "app/log/log_render.h"
#include "tests/app/log/log_test_util.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Pos = LogFinder::Pos;

// A few hundred lines, the needle in some of them, some more than once.
void Fill(LogStore& store, int lines, int salt) {
  // Every third round stores two lines, the data and its spacer, so a store line number runs ahead
  // of `i`: 400 rounds make 534 lines.
  for (int i = 0; i < lines; ++i) {
    const qint64 at = kMarch5 + i * 37;
    if (i % 3 == 0) {
      // The hex needle bytes render as "0A BC 0A BC ", which holds "bc" twice. `salt` shifts which
      // rounds get them.
      const QByteArray bytes = (i + salt) % 7 == 0 ? QByteArray::fromHex("0abc0abc") : "\x01\x02";
      store.Append(TrafficLine{at, u":"_s, LogTag::Received, true, bytes});
      store.AppendSpacer();
    } else {
      // Folded, this is "a bc abc": "bc" at 2 and 6 of the data, "bc a" once at 2.
      const QByteArray text = (i + salt) % 5 == 0 ? "A bc ABC" : "none here";
      store.Append(TrafficLine{at, u":"_s, LogTag::Sent, false, text, text::Encoding::kUtf8});
    }
  }
}

// The reference answer: renders and folds each line and searches it whole, giving matches in
// reading order, by line and then by place in the line.
std::vector<Pos> AllMatches(const LogStore& store, const QString& needle) {
  std::vector<Pos> all;
  std::vector<qsizetype> at;
  for (qsizetype i = 0; i < store.Count(); ++i) {
    at.clear();
    FoldedMatches(store.Line(i).toCaseFolded(), needle.toCaseFolded(), at);
    for (qsizetype ch : at) all.push_back(Pos{i, ch});
  }
  return all;
}

// A match exactly at `from` counts. With none at or after it the result is 0, the wrap to the
// first match, so `all` must not be empty before the result is used as an index.
size_t FirstFrom(const std::vector<Pos>& all, Pos from) {
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].line > from.line || (all[i].line == from.line && all[i].ch >= from.ch)) return i;
  }
  return 0;
}

TEST(LogFinderTest, FindsNumbersCountsAndStepsFromAnywhere) {
  LogStore store;
  Fill(store, 400, 0);
  const QString needle = u"BC"_s;
  const std::vector<Pos> all = AllMatches(store, needle);
  ASSERT_GT(all.size(), 100u);
  // The eighth match is the second in its line, so starting one character later must move on to a
  // later line. The last line is a spacer, so both starts there wrap to the first match.
  const Pos starts[] = {{0, 0},
                        {1, 0},
                        all[7],
                        {all[7].line, all[7].ch + 1},
                        {250, 3},
                        {store.Count() - 1, 0},
                        {store.Count() - 1, 1000}};
  for (const Pos from : starts) {
    SCOPED_TRACE(testing::Message() << from.line << ":" << from.ch);
    LogFinder finder(store);
    finder.Search(needle, from);
    ASSERT_TRUE(WaitFor([&] { return finder.Counted(); }));
    size_t i = FirstFrom(all, from);
    ASSERT_TRUE(finder.HasMatch());
    EXPECT_EQ(finder.Total(), qint64(all.size()));
    // Once round, then one more, forward; then back past the start.
    for (size_t step = 0; step <= all.size(); ++step, i = (i + 1) % all.size()) {
      ASSERT_EQ(finder.MatchStart(), all[i]) << "step " << step;
      ASSERT_EQ(finder.MatchNumber(), qint64(i) + 1);
      finder.Next();
      ASSERT_TRUE(WaitFor([&] { return !finder.Seeking(); }));
    }
    for (int step = 0; step < 5; ++step) {
      // Adding the size first keeps the unsigned sum from going below zero: at 0 of n matches it
      // gives n - 1, the last one.
      i = (i + all.size() - 1) % all.size();
      finder.Previous();
      ASSERT_TRUE(WaitFor([&] { return !finder.Seeking(); }));
      ASSERT_EQ(finder.MatchStart(), all[i]) << "back " << step;
      ASSERT_EQ(finder.MatchNumber(), qint64(i) + 1);
    }
  }
}

TEST(LogFinderTest, CountsLinesLoggedWhileItWorksAndFindsNothingWhereNothingIs) {
  LogStore store;
  Fill(store, 300, 0);
  LogFinder finder(store);
  finder.Search(u"bc a"_s, Pos{150, 0});
  // Nothing waits between the search and these lines, so the total must cover both fills however
  // far the count had got.
  Fill(store, 300, 3);
  finder.LinesAppended();
  ASSERT_TRUE(WaitFor([&] { return finder.Counted(); }));
  EXPECT_EQ(finder.Total(), qint64(AllMatches(store, u"bc a"_s).size()));
  EXPECT_GT(finder.Total(), 0);

  // Two spaces, where the text has one. The same finder is used again, so the earlier match and
  // total must not linger.
  finder.Search(u"bc  a"_s, Pos{10, 0});
  ASSERT_TRUE(WaitFor([&] { return finder.Counted(); }));
  EXPECT_FALSE(finder.HasMatch());
  EXPECT_EQ(finder.Total(), 0);
  // Matches are numbered from 1, which leaves 0 to mean none.
  EXPECT_EQ(finder.MatchNumber(), 0);
}

// Numbers every match, stepping through them all, as a plain count of the
// rendered lines does.
void ExpectNumbered(const LogStore& store, size_t cap, const QString& needle) {
  const std::vector<Pos> all = AllMatches(store, needle);
  ASSERT_GT(all.size(), size_t(store.Count()) / 8);
  LogFinder finder(store, nullptr, cap);
  finder.Search(needle, Pos{0, 0});
  ASSERT_TRUE(WaitFor([&] { return finder.Counted(); }));
  EXPECT_EQ(finder.Total(), qint64(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_TRUE(finder.HasMatch());
    ASSERT_EQ(finder.MatchStart(), all[i]) << "match " << i;
    ASSERT_EQ(finder.MatchNumber(), qint64(i) + 1) << "match " << i;
    finder.Next();
    ASSERT_TRUE(WaitFor([&] { return !finder.Seeking(); }));
  }
}

struct CoarseCase {
  const char* name;
  size_t cap;
  int lines;
};

TEST(LogFinderTest, NumbersEveryMatchAsBeforeHoweverOftenItsBlocksGrew) {
  // A block of 64 lines: past 2 * 64 lines the smallest cap doubles it once.
  const CoarseCase cases[] = {
      {"once", 2, 150},
      {"many times, some lines paged out", 2, 1500},
      {"many times, an odd cap", 3, 1500},
  };
  for (const CoarseCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir("log-finder-coarse");
    LogStore store(c.cap);
    store.SetResidentBound(1);
    store.SetPagingDirectory(dir.path());
    // Lines big enough to page out the bytes before them, none matching.
    for (int round = 0; round < 2; ++round) {
      store.Append(TrafficLine{kMarch5, u":"_s, LogTag::Received, true, QByteArray(700000, 1)});
      Fill(store, c.lines / 2, round);
    }
    store.FinishPaging();
    if (c.lines > 1000) {
      EXPECT_GT(store.PagedBytes(), 0u);
    }
    ExpectNumbered(store, c.cap, u"BC"_s);
    store.Clear();
    Fill(store, c.lines / 2, 2);
    ExpectNumbered(store, c.cap, u"BC"_s);
  }
}

}  // namespace
