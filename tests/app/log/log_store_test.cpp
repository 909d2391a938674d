/*
 * Writes traffic lines and spacers into a LogStore and checks that each comes back as logged,
 * whether it stayed in memory or went out to a page file. The reference is RenderLine on the same
 * TrafficLine, a string spelled out by hand, or a second store that never pages. The helpers build
 * logs from fixed seeds or plain arithmetic, so a failing line number means the same line on the
 * next run. Spacers take a line number of their own, so the tests keep an expected list in step
 * with the store or work out the shifted numbers.
 */
#include "app/log/log_store.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include "app/log/log_render.h"
#include "tests/app/paging/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

// The time is built in UTC so that a stamp does not depend on the machine's time zone: At(14, 7,
// 9, 42) has to show as 14:07:09-042 wherever the test runs.
qint64 At(int h, int m, int s, int ms) {
  return QDateTime(QDate(2024, 3, 5), QTime(h, m, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out += char(v);
  return out;
}

// Byte i is i * 7 + 3 cut to eight bits, so 3, 10, 17 and so on. As 7 is odd, 256 bytes pass
// before the pattern repeats, and a read that is off by a few bytes does not compare equal.
QByteArray Counting(int n) {
  QByteArray out;
  for (int i = 0; i < n; ++i) out += char(i * 7 + 3);
  return out;
}

// The cast through quint8 matters where char is signed: without it 0xFF would widen to FFFFFFFF. A
// space follows the last pair too, as the rendered line has it.
QString HexOf(const QByteArray& bytes) {
  QString out;
  for (char c : bytes) out += QString::asprintf("%02X ", unsigned(quint8(c)));
  return out;
}

// One byte gives one character of the same value, so NUL, CR and 0xFF keep their places and the
// length equals the byte count.
QString Latin1Of(const QByteArray& bytes) {
  QString out;
  for (char c : bytes) out += QChar(char16_t(quint8(c)));
  return out;
}

struct RenderCase {
  const char* name;
  TrafficLine line;
  QString expected;
};

std::vector<RenderCase> RenderCases() {
  const QString received = QStringLiteral(u"接收:  ");
  const QString sent = QStringLiteral(u"发送:  ");
  // NUL, CR and LF in mid-data would show up a store or renderer that stops at a terminator or
  // splits at a line end.
  const QByteArray controls = Bytes({'A', 0x00, 0x0D, 0x0A, 0xFF, 'B'});
  const QByteArray chunk = Counting(2048);
  const QByteArray oversized = Counting(300000);
  return {
      {"hex received",
       {At(14, 7, 9, 42), ":", LogTag::Received, true, Bytes({1, 3, 0})},
       "2024-03-05  14:07:09-042  " + received + "01 03 00 "},
      {"text with controls, dot separator",
       {At(23, 59, 59, 999), ".", LogTag::Sent, false, controls},
       "2024-03-05  23.59.59-999  " + sent + Latin1Of(controls)},
      {"hex of the same bytes, no separator",
       {At(0, 0, 0, 0), "", LogTag::Received, true, controls},
       "2024-03-05  000000-000  " + received + "41 00 0D 0A FF 42 "},
      {"empty sent frame",
       {At(9, 5, 1, 7), ":", LogTag::Sent, true, {}},
       "2024-03-05  09:05:01-007  " + sent},
      {"2048-byte chunk",
       {At(12, 0, 0, 1), ":", LogTag::Received, true, chunk},
       "2024-03-05  12:00:00-001  " + received + HexOf(chunk)},
      {"oversized text line",
       {At(12, 0, 0, 2), ":", LogTag::Received, false, oversized},
       "2024-03-05  12:00:00-002  " + received + Latin1Of(oversized)},
  };
}

TEST(LogStore, RendersEachLineInTheModeAndSeparatorItWasLoggedWith) {
  const std::vector<RenderCase> cases = RenderCases();
  LogStore store;
  // Interleaved, so a store that kept only the latest mode or separator shows it.
  for (const RenderCase& c : cases) {
    store.Append(c.line);
    store.AppendSpacer();
  }
  ASSERT_EQ(store.Count(), qsizetype(2 * cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const QString line = store.Line(qsizetype(2 * i));
    // Sizes are compared first, and the texts through EXPECT_TRUE, so that a failure in the
    // 300000-byte case does not print both strings in full.
    EXPECT_EQ(line.size(), cases[i].expected.size());
    EXPECT_TRUE(line == cases[i].expected);
    EXPECT_TRUE(line == RenderLine(cases[i].line));
    EXPECT_EQ(store.Line(qsizetype(2 * i + 1)), QStringLiteral(" "));
  }
}

TEST(LogStore, CountsSpacersAsLinesWhereverTheyFall) {
  const TrafficLine a{At(1, 0, 0, 0), ":", LogTag::Received, true, Bytes({0xAA})};
  const TrafficLine b{At(2, 0, 0, 0), ":", LogTag::Sent, true, Bytes({0xBB})};
  LogStore store;
  store.AppendSpacer();  // before any line
  store.Append(a);
  store.AppendSpacer();
  store.AppendSpacer();  // a second one after the same line
  store.Append(b);
  store.Append(a);
  store.AppendSpacer();
  const QString sa = RenderLine(a);
  const QString sb = RenderLine(b);
  // Seven lines in all: the spacers are at 0, 2, 3 and 6, the traffic at 1, 4 and 5.
  const std::vector<QString> expected = {" ", sa, " ", " ", sb, sa, " "};
  ASSERT_EQ(store.Count(), qsizetype(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(store.Line(qsizetype(i)), expected[i]) << "line " << i;
  }
}

// A caller holding a line number from before a clear asks past the end.
TEST(LogStore, ALinePastEitherEndIsEmptyAndTheStoreGoesOn) {
  const TrafficLine a{At(1, 0, 0, 0), ":", LogTag::Received, true, Bytes({0xAA})};
  for (const int lines : {0, 1, 5000}) {
    LogStore store;
    for (int i = 0; i < lines; ++i) store.Append(a);
    for (const qsizetype past : {qsizetype(-1), qsizetype(lines), qsizetype(lines) + 100000}) {
      EXPECT_TRUE(store.Line(past).isEmpty()) << lines << " lines, asked for " << past;
      EXPECT_TRUE(store.Shape(past).bytes.isEmpty()) << lines << " lines, asked for " << past;
    }
    if (lines > 0) {
      // The last line must still read correctly after the lookups that missed.
      EXPECT_EQ(store.Line(lines - 1), RenderLine(a));
    }
  }
}

TEST(LogStore, KeepsBytesAcrossChunksAndClearGivesTheMemoryBack) {
  QRandomGenerator random(7);
  std::vector<TrafficLine> lines;
  LogStore store;
  // A few MiB in chunk sizes that do not divide the arena's blocks.
  for (int i = 0; i < 2200; ++i) {
    // Sizes run from 1 to 2048 and average about 1024, so 2200 lines carry some 2.25 million
    // bytes. That is what puts HeldBytes above 2 MiB, or 2097152, further down.
    QByteArray bytes(1 + int(random.bounded(2048)), Qt::Uninitialized);
    for (char& c : bytes) c = char(random.bounded(256));
    lines.push_back(TrafficLine{At(10, 0, 0, i % 1000), ":", LogTag::Received, i % 3 != 0, bytes});
    store.Append(lines.back());
    store.AppendSpacer();
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(store.Line(qsizetype(2 * i)) == RenderLine(lines[i])) << "line " << 2 * i;
  }
  EXPECT_GT(store.HeldBytes(), size_t{2} << 20);
  store.Clear();
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.HeldBytes(), size_t{0});
  // A cleared store must take lines again, numbered from 0.
  store.Append(lines[5]);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(store.Line(0) == RenderLine(lines[5]));
}

TEST(LogStore, KeepsEveryLinesTimeExactHoweverFarApartTheyLie) {
  // Jumps past what a record's own delta holds (about 24.8 days), both ways.
  const qint64 day = 86400000;
  // The list holds steps of one millisecond, 30 days (2592000000 ms, above the 2147483647 of a
  // signed 32-bit number), exactly 2^31 ms, the epoch itself and a time before it.
  const qint64 base = At(14, 7, 9, 42);
  const std::vector<qint64> times = {base,
                                     base + 1,
                                     base + 30 * day,
                                     base + 30 * day - 1,
                                     base + (qint64{1} << 31),
                                     base + (qint64{1} << 31) - 1,
                                     base - 25 * day,
                                     0,
                                     -3 * 365 * day - 7,
                                     base + 100LL * 365 * day,
                                     base};
  LogStore store;
  std::vector<TrafficLine> lines;
  for (size_t i = 0; i < times.size(); ++i) {
    lines.push_back(TrafficLine{times[i], ":", LogTag::Received, i % 2 == 0, Counting(int(i) + 1)});
    store.Append(lines.back());
    // Spacers follow entries 0, 3, 6 and 9. The reading loop below steps over them in the same
    // rhythm, so the two conditions have to change together.
    if (i % 3 == 0) store.AppendSpacer();
  }
  qsizetype line = 0;
  for (size_t i = 0; i < times.size(); ++i, ++line) {
    EXPECT_EQ(store.Shape(line).local_msecs, times[i]) << "line " << i;
    EXPECT_TRUE(store.Line(line) == RenderLine(lines[i])) << "line " << i;
    if (i % 3 == 0) ++line;
  }
  // A walk from the middle meets the same times.
  std::vector<qint64> walked;
  store.VisitShapes(4, [&](const LineShape& s) {
    if (!s.spacer) walked.push_back(s.local_msecs);
    return true;
  });
  EXPECT_EQ(walked, std::vector<qint64>(times.begin() + 3, times.end()));
}

// A log of a few MiB in mixed lines: chunk sizes that straddle the store's
// blocks, lines bigger than a block, carried bytes, spacers before any line
// and in pairs.
std::vector<TrafficLine> MixedLines(size_t total) {
  QRandomGenerator random(11);
  std::vector<TrafficLine> lines;
  size_t bytes = 0;
  for (int i = 0; bytes < total; ++i) {
    // The first big line comes at i = 5, so even the 3 MiB logs contain one. Other sizes run from
    // 0 to 2048, empty payloads included.
    const int size = i % 997 == 5 ? 1500000 : int(random.bounded(2049));
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data) c = char(random.bounded(256));
    TrafficLine line{At(10, 0, 0, 0) + i, i % 5 == 0 ? "." : ":",
                     i % 7 == 0 ? LogTag::Sent : LogTag::Received, i % 3 == 0, data};
    // 0xE4 0xB8 are the first two bytes of a three-byte UTF-8 character, so such a line begins in
    // the middle of a character.
    if (i % 11 == 1) {
      line.encoding = text::Encoding::kUtf8;
      line.carry = QByteArray("\xE4\xB8", 2);
    }
    // Just the payload counts towards the total, so the bytes logged are at least that many and
    // pass it by less than one line.
    bytes += size_t(size);
    lines.push_back(line);
  }
  return lines;
}

// Two spacers follow when i % 4 is 0, one when it is 1 and none otherwise, so four traffic lines
// take seven store lines. What is pushed to expected matches the store line for line, provided
// both start out empty.
void Log(LogStore& store, const std::vector<TrafficLine>& lines, std::vector<QString>& expected) {
  store.AppendSpacer();
  expected.push_back(" ");
  for (size_t i = 0; i < lines.size(); ++i) {
    store.Append(lines[i]);
    expected.push_back(RenderLine(lines[i]));
    for (size_t k = 0; k < (i % 4 == 0 ? 2u : i % 4 == 1 ? 1u : 0u); ++k) {
      store.AppendSpacer();
      expected.push_back(" ");
    }
  }
}

// The result is a joined copy, so it can still be compared after the shape it came from has gone.
QByteArray BytesOf(const LineShape& s) {
  return s.carry.toByteArray() + s.bytes.toByteArray();
}

// The same 24 MiB go into two stores, one told to page out and one told not to. The paged one must
// have over 20 MiB in its file and hold under 8 MiB, yet read back the same.
TEST(LogStore, PagedOutLinesReadBackExactlyAndLittleStaysResident) {
  const std::vector<TrafficLine> lines = MixedLines(size_t{24} << 20);
  test_support::TempDir dir("log-paging");
  LogStore paged;
  paged.SetResidentBound(1);  // below any process: everything complete goes out
  paged.SetPagingDirectory(dir.path());
  LogStore kept;
  kept.SetResidentBound(SIZE_MAX);  // never reached, sanitizers' memory included
  std::vector<QString> expected;
  Log(paged, lines, expected);
  std::vector<QString> unused;
  Log(kept, lines, unused);
  paged.FinishPaging();

  EXPECT_EQ(kept.PagedBytes(), 0u);
  EXPECT_GT(kept.HeldBytes(), size_t{24} << 20);
  EXPECT_GT(paged.PagedBytes(), uint64_t{20} << 20);
  EXPECT_LT(paged.HeldBytes(), size_t{8} << 20);
  EXPECT_FALSE(paged.PagingStopped());
  ASSERT_EQ(paged.Count(), qsizetype(expected.size()));

  // Backwards, so each line's block is read back afresh.
  for (qsizetype i = paged.Count(); i-- > 0;) {
    ASSERT_TRUE(paged.Line(i) == expected[size_t(i)]) << "line " << i;
  }
  // A walk's view stays whole while its visitor looks at lines far away.
  qsizetype at = 3;
  // The walk needs 3000 lines, and the count also keeps the step of Count() / 6 in the visitor
  // above zero, without which its loop would not end.
  ASSERT_GT(paged.Count(), 3000);
  paged.VisitShapes(at, [&](const LineShape& s) {
    // Copied before the distant lookups, so the later comparison shows whether they disturbed the
    // bytes that the shape points to.
    const QByteArray before = BytesOf(s);
    for (qsizetype far = at % 5; far < paged.Count(); far += paged.Count() / 6) {
      (void)paged.Shape(far);
      (void)paged.Line(paged.Count() - 1 - far);
    }
    const LineShape other = kept.Shape(at);
    EXPECT_EQ(s.spacer, other.spacer);
    EXPECT_EQ(s.local_msecs, other.local_msecs);
    EXPECT_EQ(int(s.encoding), int(other.encoding));
    EXPECT_TRUE(BytesOf(s) == before) << "line " << at;
    EXPECT_TRUE(BytesOf(s) == BytesOf(other)) << "line " << at;
    return ++at < 3000;
  });
  EXPECT_EQ(at, 3000);
  // Reading the log back must not leave it in memory either.
  EXPECT_LT(paged.HeldBytes(), size_t{8} << 20);

  paged.Clear();
  EXPECT_EQ(paged.HeldBytes(), 0u);
  EXPECT_EQ(paged.PagedBytes(), 0u);
  // After clearing, paging starts over in a new file.
  std::vector<QString> again;
  Log(paged, std::vector<TrafficLine>(lines.begin(), lines.begin() + 1000), again);
  paged.FinishPaging();
  EXPECT_GT(paged.PagedBytes(), 0u);
  for (qsizetype i = 0; i < paged.Count(); ++i) {
    ASSERT_TRUE(paged.Line(i) == again[size_t(i)]) << "line " << i;
  }
}

TEST(LogStore, AFullDiskStopsPagingOnceAndKeepsNewLinesInMemory) {
  const std::vector<TrafficLine> lines = MixedLines(size_t{12} << 20);
  test_support::TempDir dir("log-paging-full");
  LogStore store;
  store.SetResidentBound(1);
  store.SetPagingDirectory(dir.path());
  std::vector<std::pair<std::string, int>> told;
  store.SetPagingStopped([&](const std::string& where, int error) {
    told.push_back({where, error});
  });
  std::vector<QString> expected;
  {
    // Of 12 MiB logged at most 3 MiB fit in the file, so about 9 MiB stay in memory, above the 8
    // MiB checked below. The limit object lives for this block alone, and the lines are read back
    // after it.
    const FileSizeLimit limit(size_t{3} << 20);
    ASSERT_TRUE(limit.ok());
    Log(store, lines, expected);
    store.FinishPaging();
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, dir.path());
  EXPECT_EQ(told[0].second, EFBIG);
  EXPECT_TRUE(store.PagingStopped());
  EXPECT_LE(store.PagedBytes(), uint64_t{3} << 20);
  EXPECT_GT(store.PagedBytes(), 0u);
  EXPECT_GT(store.HeldBytes(), size_t{8} << 20);
  // This reads across the point where paging stopped: the early lines from the file, the later
  // ones from memory.
  for (qsizetype i = 0; i < store.Count(); ++i) {
    ASSERT_TRUE(store.Line(i) == expected[size_t(i)]) << "line " << i;
  }
}

TEST(LogStore, NoPlaceForThePageFileStopsPagingWithTheReason) {
  test_support::TempDir dir("log-paging-none");
  LogStore store;
  store.SetResidentBound(1);
  store.SetPagingDirectory(dir.path() + "/gone");
  std::vector<int> told;
  store.SetPagingStopped([&](const std::string&, int error) { told.push_back(error); });
  std::vector<QString> expected;
  Log(store, MixedLines(size_t{3} << 20), expected);
  // Checked without FinishPaging, so the reason must have arrived by the time the appends are
  // done, and just once.
  EXPECT_EQ(told, std::vector<int>{ENOENT});
  for (qsizetype i = 0; i < store.Count(); ++i) {
    ASSERT_TRUE(store.Line(i) == expected[size_t(i)]) << "line " << i;
  }
}

TEST(LogStore, SaysOnceThatPagingIntoMemorySavesNothing) {
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs";
  const std::vector<TrafficLine> lines = MixedLines(size_t{3} << 20);
  testing::internal::CaptureStderr();
  // Two stores one after the other: the message has to come once for both, not once for each.
  for (int round = 0; round < 2; ++round) {
    LogStore store;
    store.SetResidentBound(1);
    store.SetPagingDirectory("/dev/shm");
    std::vector<QString> expected;
    Log(store, lines, expected);
    store.FinishPaging();
    EXPECT_GT(store.PagedBytes(), 0u);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("/dev/shm"), std::string::npos) << said;
  // Equal first and last positions mean that the word occurs no more than once. The check above is
  // the one that proves something was said.
  EXPECT_EQ(said.find("tmpfs"), said.rfind("tmpfs")) << said;
}

}  // namespace

// Short lines mostly, as a poller logs them, with events, spacers, lines too
// big for a record's size, and runs cut by a changing separator.
std::vector<TrafficLine> PollerLines(int n, int salt) {
  std::vector<TrafficLine> lines;
  for (int i = 0; i < n; ++i) {
    const int k = i + salt;
    const bool big = k % 1999 == 7;
    QByteArray bytes = big ? Counting(1200000) : Counting(k * 13 % 41);
    const LogTag tag = k % 17 == 3 ? LogTag::Event : k % 2 ? LogTag::Sent : LogTag::Received;
    if (tag == LogTag::Event) bytes = "port reopened";
    // The separator is a dot for k from 0 to 49, a colon from 50 to 149, then a dot again, so its
    // runs are 50 and 100 lines long.
    lines.push_back(TrafficLine{At(9, 0, 0, 0) + k * 3, (k / 50) % 3 ? ":" : ".", tag,
                                big || k % 3 == 0, bytes});
  }
  return lines;
}

void LogWithSpacers(LogStore& store, const std::vector<TrafficLine>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i % 9 == 4) store.AppendSpacer();
    store.Append(lines[i]);
    if (i % 5 == 0) store.AppendSpacer();
  }
}

void ExpectSameLines(const LogStore& store, const LogStore& fine) {
  ASSERT_EQ(store.Count(), fine.Count());
  for (qsizetype i = 0; i < store.Count(); ++i) {
    const LineShape s = store.Shape(i);
    const LineShape f = fine.Shape(i);
    ASSERT_EQ(s.spacer, f.spacer) << "line " << i;
    ASSERT_EQ(s.local_msecs, f.local_msecs) << "line " << i;
    ASSERT_EQ(s.separator, f.separator) << "line " << i;
    ASSERT_EQ(int(s.tag), int(f.tag)) << "line " << i;
    ASSERT_EQ(s.hex, f.hex) << "line " << i;
    ASSERT_TRUE(BytesOf(s) == BytesOf(f)) << "line " << i;
    // Rendering is left out for the 1.2 million byte lines, whose hex text would be three times
    // that; their bytes were compared just above.
    if (s.bytes.size() < 1000) {
      ASSERT_TRUE(store.Line(i) == fine.Line(i)) << "line " << i;
    }
  }
  // Walks from block starts and from just past them meet the same lines.
  for (qsizetype from = 0; from < store.Count(); from += store.Count() / 7 + 1) {
    for (qsizetype start : {from, from + 1}) {
      qsizetype at = start;
      store.VisitShapes(start, [&](const LineShape& s) {
        EXPECT_TRUE(BytesOf(s) == BytesOf(fine.Shape(at))) << "walked to line " << at;
        return ++at < start + 300;
      });
    }
  }
}

struct ThinCase {
  const char* name;
  size_t cap;
  int lines;
};

// With a cap of 2, 150 lines pass 128 records but not 256, and 300 lines pass 256. The reference
// store keeps the default cap and stays in memory, so a lookup gone wrong through thinning or
// paging shows as a difference.
TEST(LogStore, LooksUpEveryLineAsBeforeHoweverOftenItsMarksThinnedOut) {
  // A mark every 64 records: past 2 * 64 records the smallest cap thins once.
  const ThinCase cases[] = {
      {"once", 2, 150},
      {"twice", 2, 300},
      {"many times, some paged out", 4, 12000},
      {"many times, an odd cap", 5, 12000},
  };
  for (const ThinCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir("log-thin");
    LogStore store(c.cap);
    store.SetResidentBound(1);
    store.SetPagingDirectory(dir.path());
    LogStore fine;
    fine.SetResidentBound(SIZE_MAX);
    const std::vector<TrafficLine> lines = PollerLines(c.lines, 0);
    LogWithSpacers(store, lines);
    LogWithSpacers(fine, lines);
    store.FinishPaging();
    // The longer logs alone are sure to page this much: their five big lines come to 6 million
    // bytes.
    if (c.lines > 10000) {
      EXPECT_GT(store.PagedBytes(), uint64_t{1} << 20);
    }
    ExpectSameLines(store, fine);
    // Cleared, it starts again from the finest marks.
    store.Clear();
    fine.Clear();
    const std::vector<TrafficLine> again = PollerLines(c.lines / 2, 5);
    LogWithSpacers(store, again);
    LogWithSpacers(fine, again);
    store.FinishPaging();
    ExpectSameLines(store, fine);
  }
}
