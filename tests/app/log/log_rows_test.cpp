#include "app/log/log_rows.h"

#include <gtest/gtest.h>

namespace {

TrafficLine Received(int bytes, bool hex, const QString& separator = ":") {
  return TrafficLine{0, separator, LogTag::Received, hex, QByteArray(bytes, 'x')};
}

struct WrapCase {
  const char* name;
  TrafficLine line;
  int columns;
  qint64 rows;
};

TEST(LogRows, WrapsALineToTheRowsItsCellsFill) {
  // A colon stamp is 26 cells, a tag 7 (its two CJK characters are two cells each).
  const WrapCase cases[] = {
      {"6,144 characters at 80", Received(2048, true), 80, 78},    // 6177 cells
      {"6,144 characters at 100", Received(2048, true), 100, 62},  // 6177 cells
      {"stamp and tag fill the row", Received(2048, true), 33, 188},
      // 26 + 2 > 27: the first CJK character moves down, leaving a gap.
      {"tag pushed to the next row", Received(2048, true), 27, 229},
      {"empty frame", TrafficLine{0, ":", LogTag::Sent, true, {}}, 80, 1},
      {"text bytes fill the row exactly", Received(47, false), 80, 1},
      {"one more wraps", Received(48, false), 80, 2},
      {"no separator", Received(49, false, ""), 80, 1},        // 24 + 7 + 49
      {"wide separator", Received(45, false, u8"时"), 80, 1},  // 28 + 7 + 45
      {"wide separator, one more", Received(46, false, u8"时"), 80, 2},
      {"one column", Received(2, true), 1, 26 + 2 + 3 + 6},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogStore store;
    store.Append(c.line);
    store.AppendSpacer();
    LogRows rows(store);
    rows.SetColumns(c.columns);
    EXPECT_EQ(rows.RowsOf(0), c.rows);
    EXPECT_EQ(rows.RowsOf(1), 1);
    EXPECT_EQ(rows.TotalRows(), c.rows + 1);
  }
}

LogStore MixedLog(int lines) {
  LogStore store;
  for (int i = 0; i < lines; ++i) {
    const QString separator = i % 5 == 0 ? QString() : QStringLiteral(":");
    store.Append(TrafficLine{0, separator, i % 4 ? LogTag::Received : LogTag::Sent, i % 2 == 0,
                             QByteArray((i * 37) % 300, char(i))});
    if (i % 4) store.AppendSpacer();
  }
  return store;
}

TEST(LogRows, CountedRowsMatchTheCharacterLayoutTheViewDraws) {
  const LogStore store = MixedLog(40);
  LogRows rows(store);
  for (int columns : {1, 2, 5, 26, 27, 28, 31, 32, 33, 34, 61, 80, 200}) {
    rows.SetColumns(columns);
    for (qsizetype i = 0; i < store.Count(); ++i) {
      ASSERT_EQ(rows.RowsOf(i), LayOut(store.Line(i), columns).row + 1)
          << "line " << i << " at " << columns << " columns";
    }
  }
}

TEST(LogRows, FindsTheLineOfEveryRowAcrossBlocksAndAppends) {
  LogStore store = MixedLog(150);
  LogRows rows(store);
  rows.SetColumns(40);
  auto check = [&] {
    ASSERT_EQ(rows.Lines(), store.Count());
    qint64 first = 0;
    for (qsizetype i = 0; i < store.Count(); ++i) {
      ASSERT_EQ(rows.FirstRow(i), first) << "line " << i;
      const qint64 n = LayOut(store.Line(i), rows.Columns()).row + 1;
      for (qint64 r = first; r < first + n; ++r) {
        const LogRows::At at = rows.Find(r);
        ASSERT_EQ(at.line, i) << "row " << r;
        ASSERT_EQ(at.row_in_line, r - first);
      }
      first += n;
    }
    EXPECT_EQ(rows.TotalRows(), first);
  };
  check();
  for (int i = 0; i < 100; ++i) {
    store.Append(Received(i * 13 % 200, i % 2 == 1));
    store.AppendSpacer();
  }
  rows.Sync();
  check();
  rows.SetColumns(7);
  check();
}

}  // namespace
