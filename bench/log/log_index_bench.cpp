// A Modbus poller's log, many millions of short lines, kept by the store with
// the view's row index and a find counting along: the memory their indexes
// hold and the process's resident size at a low bound, then what locating a
// line, painting a screen and numbering a match cost far back in the log and
// at its tail, as ratios against the same on a log short enough that no index
// ever coarsened. Arguments: the lines (default 200 million), the bound in MiB
// (default 64).
#include <stdio.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/log/log_finder.h"
#include "app/log/log_rows.h"
#include "app/log/log_store.h"
#include "app/paging/resident.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kReferenceLines = 1 << 20;
constexpr qsizetype kSyncEvery = 1 << 20;
constexpr int kScreenRows = 50;
constexpr int kColumns = 100;
// Where the view looks: a stretch far back being read, the last screens as it follows.
constexpr qsizetype kWindow = 40000;
constexpr qsizetype kTail = 1000;

double Us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// A request in hex, its reply as the device's ASCII text, every reply differing.
TrafficLine PollLine(qsizetype i) {
  static const QString separator = QStringLiteral(":");
  static const QByteArray request = QByteArray::fromHex("01030000000ac5cd");
  const qint64 at = 1709647629042 + i * 7 / 10;
  if (i % 2 == 0) return TrafficLine{at, separator, LogTag::Sent, true, request};
  QByteArray reply = ":0103140000" + QByteArray::number(quint32(i) * 2654435761u, 16) + "\r\n";
  return TrafficLine{at, separator, LogTag::Received, false, reply};
}

struct Log {
  LogStore store;
  LogRows rows{store};
  LogFinder finder{store};

  Log(qsizetype lines, size_t bound) {
    store.SetResidentBound(bound);
    rows.SetColumns(kColumns);
    finder.Search(QStringLiteral("c5 cd"), LogFinder::Pos{0, 0});
    for (qsizetype i = 0; i < lines; ++i) {
      store.Append(PollLine(i));
      if ((i + 1) % kSyncEvery == 0 || i + 1 == lines) Catch();
    }
  }
  // As the view and the find bar would, between arrivals.
  void Catch() {
    rows.Sync();
    finder.LinesAppended();
    while (!finder.Counted()) QCoreApplication::processEvents();
  }
};

struct Costs {
  double locate_us = 0;
  double paint_us = 0;
  double number_us = 0;
};

// One screen as the view paints it: the line at the top row, then each line's rows and text.
qint64 Paint(const Log& log, qint64 top) {
  const LogRows::At at = log.rows.Find(top);
  qint64 row = log.rows.FirstRow(at.line) + at.row_in_line - top;
  qint64 sum = 0;
  for (qsizetype line = at.line; line < log.rows.Lines() && row < kScreenRows; ++line) {
    sum += log.rows.TextRows(line) + log.store.Line(line).size();
    row += log.rows.RowsOf(line);
  }
  return sum;
}

// Averages over lines in [from, to), once the read-back caches hold them.
Costs Measure(Log& log, qsizetype from, qsizetype to) {
  std::mt19937_64 random(64);
  std::uniform_int_distribution<qsizetype> pick(from, to - 1);
  Costs c;
  qint64 sink = Paint(log, log.rows.FirstRow(from));
  constexpr int kLocates = 400;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kLocates; ++i) sink += log.store.Shape(pick(random)).bytes.size();
  c.locate_us = Us(Clock::now() - start) / kLocates;
  constexpr int kPaints = 100;
  const qint64 first_row = log.rows.FirstRow(from);
  const qint64 rows = log.rows.FirstRow(to - 1) - first_row;
  std::uniform_int_distribution<qint64> pick_row(0, std::max<qint64>(0, rows - kScreenRows));
  start = Clock::now();
  for (int i = 0; i < kPaints; ++i) sink += Paint(log, first_row + pick_row(random));
  c.paint_us = Us(Clock::now() - start) / kPaints;
  // One search (it counts the whole log again), then matches stepped to at random.
  constexpr int kNumbers = 40;
  log.finder.Search(QStringLiteral("c5 cd"), LogFinder::Pos{from, 0});
  while (!log.finder.Counted()) QCoreApplication::processEvents();
  std::uniform_int_distribution<int> steps(0, int(std::min<qsizetype>(400, (to - from) / 100)));
  Clock::duration numbering{};
  for (int i = 0; i < kNumbers; ++i) {
    for (int n = steps(random); n > 0; --n) {
      log.finder.Next();
      while (log.finder.Seeking()) QCoreApplication::processEvents();
    }
    start = Clock::now();
    sink += log.finder.MatchNumber();
    numbering += Clock::now() - start;
  }
  c.number_us = Us(numbering) / kNumbers;
  if (sink == 42) printf(" ");
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qsizetype lines = argc > 1 ? std::stoll(argv[1]) : 200'000'000;
  const size_t bound = (argc > 2 ? std::stoul(argv[2]) : 64) << 20;
  Costs reference;
  {
    Log small(kReferenceLines, SIZE_MAX);
    reference = Measure(small, kReferenceLines / 3, kReferenceLines / 3 + kWindow);
  }
  const Clock::time_point start = Clock::now();
  Log log(lines, bound);
  log.store.FinishPaging();
  const double fill_s = Us(Clock::now() - start) / 1e6;
  const long resident = long(paging::ResidentBytes() >> 10);
  const size_t store = log.store.HeldBytes() >> 10;
  const size_t rows = log.rows.HeldBytes() >> 10;
  const size_t finder = log.finder.HeldBytes() >> 10;
  printf(
      "log indexes: %lld lines in %.0f s, held %zu KiB (store %zu, rows %zu, finder %zu), "
      "VmRSS %ld MiB at a bound of %zu MiB, paged %llu MiB\n",
      (long long)lines, fill_s, store + rows + finder, store, rows, finder, resident >> 10,
      bound >> 20, (unsigned long long)(log.store.PagedBytes() >> 20));
  const Costs far = Measure(log, lines / 3, lines / 3 + kWindow);
  const Costs tail = Measure(log, lines - kTail, lines);
  printf(
      "log indexes, %lld lines a third in: locate %.2f us (%.1fx a %lld-line log), paint %.1f us "
      "(%.1fx), "
      "match number %.1f us (%.1fx)\n",
      (long long)kWindow, far.locate_us, far.locate_us / reference.locate_us,
      (long long)kReferenceLines, far.paint_us, far.paint_us / reference.paint_us, far.number_us,
      far.number_us / reference.number_us);
  printf(
      "log indexes, the last %lld lines: locate %.2f us (%.1fx), paint %.1f us (%.1fx), match "
      "number "
      "%.1f us (%.1fx)\n",
      (long long)kTail, tail.locate_us, tail.locate_us / reference.locate_us, tail.paint_us,
      tail.paint_us / reference.paint_us, tail.number_us, tail.number_us / reference.number_us);
  return 0;
}
