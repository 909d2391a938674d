#include "app/log/log_store.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include "app/log/log_render.h"

namespace {

qint64 At(int h, int m, int s, int ms) {
  return QDateTime(QDate(2024, 3, 5), QTime(h, m, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out += char(v);
  return out;
}

QByteArray Counting(int n) {
  QByteArray out;
  for (int i = 0; i < n; ++i) out += char(i * 7 + 3);
  return out;
}

QString HexOf(const QByteArray& bytes) {
  QString out;
  for (char c : bytes) out += QString::asprintf("%02X ", unsigned(quint8(c)));
  return out;
}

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
  const std::vector<QString> expected = {" ", sa, " ", " ", sb, sa, " "};
  ASSERT_EQ(store.Count(), qsizetype(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(store.Line(qsizetype(i)), expected[i]) << "line " << i;
  }
}

TEST(LogStore, KeepsBytesAcrossChunksAndClearGivesTheMemoryBack) {
  QRandomGenerator random(7);
  std::vector<TrafficLine> lines;
  LogStore store;
  // A few MiB in chunk sizes that do not divide the arena's blocks.
  for (int i = 0; i < 2200; ++i) {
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
  store.Append(lines[5]);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(store.Line(0) == RenderLine(lines[5]));
}

}  // namespace
