#include "app/log/log_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TrafficLine Received(int bytes, bool hex, const QString& separator = ":") {
  return TrafficLine{0, separator, LogTag::Received, hex, QByteArray(bytes, 'x')};
}

// The rows a text is laid out in, with the characters each row holds.
std::vector<QString> RowTexts(const QString& text, int columns) {
  std::vector<QString> rows;
  Wrapper wrap(columns);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const Cell at = wrap.Next(text, i);
    EXPECT_LE(at.col, columns);
    while (qsizetype(rows.size()) <= at.row) rows.emplace_back();
    rows[size_t(at.row)] += text[i];
  }
  return rows;
}

struct LayoutCase {
  QString text;
  int columns;
  std::vector<QString> rows;
};

TEST(LogWrap, BreaksBetweenWordsAndSplitsOnlyWhatNoRowHolds) {
  const LayoutCase cases[] = {
      // Cell by cell this would read "5A 5" and "A ".
      {"5A 5A ", 4, {"5A ", "5A "}},
      {"5A 5A 5A ", 5, {"5A 5A ", "5A "}},  // the space after a full row hangs
      {"5A 5A", 5, {"5A 5A"}},              // exactly the width
      {"5A 5A ", 5, {"5A 5A "}},
      {"5A 5A ", 1, {"5", "A ", "5", "A "}},  // no row holds a pair
      {"ab cdefgh", 4, {"ab ", "cdef", "gh"}},
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"ab   cd", 4, {"ab   ", "cd"}},
      {u"中文 中文"_s, 5, {u"中文 "_s, u"中文"_s}},
      {u"中文中"_s, 5, {u"中文"_s, u"中"_s}},
      {u"a中"_s, 2, {u"a"_s, u"中"_s}},
      // Control characters are shown as pictures: part of a word, never a break.
      {"a\r\nb c", 4, {"a\r\nb ", "c"}},
      {"\t\t\t\t\t", 4, {"\t\t\t\t", "\t"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.columns));
    EXPECT_EQ(RowTexts(c.text, c.columns), c.rows);
    EXPECT_EQ(LayOut(c.text, c.columns).row + 1, qint64(c.rows.size()));
  }
}

struct WrapCase {
  const char* name;
  TrafficLine line;
  int columns;
  qint64 rows;
};

TEST(LogRows, WrapsALineToTheRowsItsWordsFill) {
  // A colon stamp is 26 cells, a tag 7 (its two CJK characters are two cells each).
  const WrapCase cases[] = {
      // 16 pairs fit after the tag, the last one's space hanging; 27 on each row then.
      {"2,048 pairs at 80", Received(2048, true), 80, 1 + 76},
      {"2,048 pairs at 100", Received(2048, true), 100, 1 + 62},  // 22, then 33 a row
      {"a line exactly the width", Received(16, true), 80, 1},
      {"one pair more", Received(17, true), 80, 2},
      // 15 pairs and one digit would fit cell by cell.
      {"no room for the sixteenth pair", Received(16, true), 79, 2},
      {"stamp and tag fill the row", Received(2048, true), 33, 1 + 187},
      // "接收:" does not fit beside the stamp and moves down whole.
      {"tag pushed to the next row", Received(2048, true), 27, 2 + 227},
      {"empty frame", TrafficLine{0, ":", LogTag::Sent, true, {}}, 80, 1},
      {"text fills the row exactly", Received(47, false), 80, 1},
      {"a longer word starts below the tag", Received(48, false), 80, 2},
      {"a word longer than a row", Received(100, false), 80, 1 + 2},
      {"words break at a space", TrafficLine{0, ":", LogTag::Sent, false, "hello world"}, 40, 2},
      {"no separator", Received(49, false, ""), 80, 1},        // 24 + 7 + 49
      {"wide separator", Received(45, false, u8"时"), 80, 1},  // 28 + 7 + 45
      {"wide separator, one more", Received(46, false, u8"时"), 80, 2},
      {"one column", Received(2, true), 1, 25 + 2 * 2},
      // 26 + 3 cells, then "串口" (4 cells) moves down; the rest fits there.
      {"port event", TrafficLine{0, ":", LogTag::Event, true, "串口 COM3 已断开"}, 32, 2},
      {"port event on one row", TrafficLine{0, ":", LogTag::Event, true, "串口 COM3 已断开"}, 80,
       1},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogStore store;
    store.Append(c.line);
    store.AppendSpacer();
    LogRows rows(store);
    rows.SetColumns(c.columns);
    EXPECT_EQ(rows.RowsOf(0), c.rows);
    EXPECT_EQ(LayOut(store.Line(0), c.columns).row + 1, c.rows);
    EXPECT_EQ(rows.RowsOf(1), 1);
    EXPECT_EQ(rows.TotalRows(), c.rows + 1);
  }
}

LogStore MixedLog(int lines) {
  LogStore store;
  for (int i = 0; i < lines; ++i) {
    const QString separator = i % 5 == 0 ? QString() : QStringLiteral(":");
    // Words of every length between spaces, runs of spaces among them.
    QByteArray bytes;
    for (int k = 0; k < (i * 37) % 300; ++k) bytes.append(k * (i + 3) % 11 < 2 ? ' ' : char(i + k));
    store.Append(
        TrafficLine{0, separator, i % 4 ? LogTag::Received : LogTag::Sent, i % 2 == 0, bytes});
    if (i % 4) store.AppendSpacer();
  }
  return store;
}

TEST(LogRows, CountedRowsMatchTheCharacterLayoutTheViewDraws) {
  const LogStore store = MixedLog(40);
  LogRows rows(store);
  for (int columns = 1; columns <= 100; ++columns) {
    rows.SetColumns(columns);
    for (qsizetype i = 0; i < store.Count(); ++i) {
      ASSERT_EQ(rows.RowsOf(i), LayOut(store.Line(i), columns).row + 1)
          << "line " << i << " at " << columns << " columns";
    }
  }
}

TEST(LogRows, AHexPairNeverSpansTwoRows) {
  const LogStore store = MixedLog(40);
  for (int columns = 2; columns <= 90; ++columns) {
    for (qsizetype i = 0; i < store.Count(); ++i) {
      const LineShape shape = store.Shape(i);
      if (shape.spacer || !shape.hex) continue;
      const QString text = store.Line(i);
      const qsizetype data = text.size() - 3 * shape.bytes.size();
      Wrapper wrap(columns);
      for (qsizetype k = 0; k < data; ++k) wrap.Next(text, k);
      for (qsizetype k = data; k < text.size(); k += 3) {
        const Cell high = wrap.Next(text, k);
        const Cell low = wrap.Next(text, k + 1);
        wrap.Next(text, k + 2);
        ASSERT_EQ(high.row, low.row)
            << "line " << i << " byte " << (k - data) / 3 << " at " << columns << " columns";
      }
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

// Short text lines mostly, hex lines big enough to page bytes out, events and spacers.
void PollerLog(LogStore& store, int lines) {
  for (int i = 0; i < lines; ++i) {
    QByteArray bytes;
    for (int k = 0; k < (i * 29) % 90; ++k)
      bytes.append(k * (i + 5) % 9 < 2 ? ' ' : char('a' + k % 26));
    TrafficLine line{qint64(i) * 700, (i / 40) % 2 ? u":"_s : u"."_s,
                     i % 3 ? LogTag::Received : LogTag::Sent, false, bytes};
    if (i % 23 == 4) line = TrafficLine{0, u":"_s, LogTag::Event, false, "port reopened"};
    if (i % 61 == 9) line = Received(40000, true);
    if (i % 7 == 2) store.AppendSpacer();
    store.Append(line);
  }
}

struct CoarseCase {
  const char* name;
  size_t cap;
  int lines;
};

TEST(LogRows, FindsEveryLineAndRowAsBeforeHoweverOftenItsBlocksGrew) {
  // A block of 64 lines: past 2 * 64 lines the smallest cap doubles it once.
  const CoarseCase cases[] = {
      {"once", 2, 150},
      {"twice", 2, 300},
      {"many times, some bytes paged out", 4, 2000},
      {"many times, an odd cap", 3, 2000},
  };
  for (const CoarseCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir("log-rows-coarse");
    LogStore store(c.cap);
    store.SetResidentBound(1);
    store.SetPagingDirectory(dir.path());
    LogRows rows(store, c.cap);
    rows.SetColumns(40);
    // Counted in two rounds, as lines arrive.
    PollerLog(store, c.lines / 2);
    rows.Sync();
    PollerLog(store, c.lines - c.lines / 2);
    rows.Sync();
    store.FinishPaging();
    if (c.lines > 1000) {
      EXPECT_GT(store.PagedBytes(), 0u);
    }
    for (int columns : {40, 23}) {
      SCOPED_TRACE(columns);
      rows.SetColumns(columns);
      ASSERT_EQ(rows.Lines(), store.Count());
      qint64 first = 0;
      for (qsizetype i = 0; i < store.Count(); ++i) {
        ASSERT_EQ(rows.FirstRow(i), first) << "line " << i;
        const qint64 n = LayOut(store.Line(i), columns).row + 1;
        // Every row of a short line; a long one's first, second and last.
        for (qint64 r = 0; r<n; r = n> 4 && r == 1 ? n - 2 : r + 1) {
          const LogRows::At at = rows.Find(first + r);
          ASSERT_EQ(at.line, i) << "row " << first + r;
          ASSERT_EQ(at.row_in_line, r) << "row " << first + r;
        }
        first += n;
      }
      EXPECT_EQ(rows.TotalRows(), first);
    }
  }
}

// A hex line's rows follow from its count: laying out lines paged out reads
// none of them back, and a line with lead bytes carried into it counts only
// its own.
TEST(LogRows, LaysOutPagedOutHexLinesWithoutReadingThemBack) {
  test_support::TempDir dir("log-rows-unread");
  LogStore store;
  store.SetResidentBound(1);
  store.SetPagingDirectory(dir.path());
  LogRows rows(store);
  for (int i = 0; i < 400; ++i) {
    TrafficLine line = Received(40000 + i, true);
    if (i % 3 == 1) line.carry = QByteArray(i % 4, '\xE4');
    store.Append(line);
    if (i % 5 == 0) store.AppendSpacer();
  }
  store.FinishPaging();
  ASSERT_GT(store.PagedBytes(), uint64_t{8} << 20);
  const size_t held = store.HeldBytes();
  for (int columns : {97, 40, 23}) {
    SCOPED_TRACE(columns);
    rows.SetColumns(columns);
    (void)rows.Find(rows.TotalRows() / 3);
    (void)rows.FirstRow(store.Count() / 2);
    EXPECT_EQ(store.HeldBytes(), held);
  }
  qint64 total = 0;
  for (qsizetype i = 0; i < store.Count(); ++i) {
    const qint64 n = LayOut(store.Line(i), rows.Columns()).row + 1;
    ASSERT_EQ(rows.RowsOf(i), n) << "line " << i;
    total += n;
  }
  EXPECT_EQ(rows.TotalRows(), total);
}

}  // namespace
