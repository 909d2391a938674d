#include "app/log/log_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/log/log_rows.h"
#include "app/log/log_view.h"
#include "app/notes/checkpoints.h"
#include "app/panel/modbus_notes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/test_crc.h"

namespace {

using Notes = std::vector<NoteRow>;
constexpr qint64 kStart = 1709647629042;
constexpr qsizetype K = notes::Checkpoints::kEvery;

// Numbers the hex lines it has seen and notes 1 to 3 rows of the count: a
// state that every line moves on, so a line noted twice, or one skipped,
// changes the notes of every line after it.
class CountingNotes : public LogNoter {
 public:
  struct Count : notes::NoterState {
    explicit Count(qint64 n) : n(n) {}
    size_t HeldBytes() const override { return sizeof(*this); }
    qint64 n;
  };
  Notes Note(const LineShape& shape) override {
    if (shape.spacer || !shape.hex) return {};
    ++count_;
    Notes rows;
    for (qint64 r = 0; r <= count_ % 3; ++r) {
      rows.push_back(NoteRow{QStringLiteral("#%1.%2").arg(count_).arg(r), count_ % 5 == 0});
    }
    return rows;
  }
  void Restart() override { count_ = 0; }
  notes::SavedState Save() const override { return std::make_shared<Count>(count_); }
  void Restore(const notes::SavedState& state) override {
    count_ = state ? static_cast<const Count&>(*state).n : 0;
  }

 private:
  qint64 count_ = 0;
};

QByteArray Bytes(const std::vector<std::uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

struct OrderCase {
  const char* name;
  std::vector<qsizetype> lines;
};

std::vector<OrderCase> Orders(qsizetype count, qsizetype far_reply) {
  std::vector<OrderCase> cases;
  std::vector<qsizetype> around, backwards, scattered, every;
  for (qsizetype c = K; c < count; c += K) {
    for (const qsizetype d : {qsizetype(-2), qsizetype(-1), qsizetype(0), qsizetype(1),
                              LogNotes::kBlock - 1, LogNotes::kBlock})
      around.push_back(c + d);
  }
  for (qsizetype l = count - 1; l >= 0; l -= 997) backwards.push_back(l);
  for (qsizetype l = 0; l < count; ++l) every.push_back(l);
  std::mt19937 random(20240305);
  for (int i = 0; i < 400; ++i) scattered.push_back(qsizetype(random() % std::uint32_t(count)));
  cases.push_back({"either side of each checkpoint and the blocks after it", around});
  cases.push_back({"the first lines, block ends and the newest",
                   {0, 1, 2, 63, 64, 65, 127, 128, count - 1, count - 65, count - 64, count - 2}});
  cases.push_back({"the reply whose request lies thousands of lines back",
                   {far_reply, far_reply - 1, far_reply + 1, 5, far_reply}});
  cases.push_back({"the newest, then far back, then the newest again",
                   {count - 1, count - 70, 7000, 7001, count - 1, count - 70, 7000}});
  cases.push_back({"backwards from the tail", backwards});
  cases.push_back({"scattered", scattered});
  cases.push_back({"every line in order, as scrolling down the whole log", every});
  return cases;
}

class LogNotesTest : public ::testing::Test {
 protected:
  void Add(LogTag tag, const QByteArray& bytes, bool hex = true) {
    store_.Append(TrafficLine{kStart + store_.Count(), ":", tag, hex, bytes});
  }
  void Frame(LogTag tag, std::vector<std::uint8_t> bytes, bool good_crc = true) {
    std::vector<std::uint8_t> frame = WithCrc(std::move(bytes));
    if (!good_crc) frame.back() ^= 0x5A;
    Add(tag, Bytes(frame));
  }
  // A poller on three slaves whose addresses move, so a reply reads as its
  // own request says; a reply no request was sent for; a read of coils
  // answered thousands of lines later; bad CRCs, exceptions, lines that are
  // no frame, text lines, events and spacers between.
  void Poll(qsizetype lines) {
    if (store_.Count() == 0) {
      Frame(LogTag::Received, {9, 0x03, 0x02, 0x12, 0x34});
      Frame(LogTag::Sent, {7, 0x01, 0x01, 0x00, 0x00, 0x0A});
    }
    while (store_.Count() < lines) {
      const std::uint8_t k = ++k_;
      const std::uint8_t slave = 1 + k % 3;
      const std::uint8_t address = std::uint8_t(k * 7);
      switch (k % 4) {
        case 0:
          Frame(LogTag::Sent, {slave, 0x03, 0x00, address, 0x00, 0x02});
          Frame(LogTag::Received, {slave, 0x03, 0x04, k, 1, 2, k}, k % 37 != 0);
          break;
        case 1:
          Frame(LogTag::Sent, {slave, 0x04, 0x00, address, 0x00, 0x01});
          Frame(LogTag::Received, {slave, 0x04, 0x02, 0x30, k});
          break;
        case 2:
          Frame(LogTag::Sent, {slave, 0x06, 0x00, address, 0x00, k});
          Frame(LogTag::Received, {slave, 0x86, 0x02});
          break;
        default:
          Frame(LogTag::Received, {slave, 0x03, 0x02, 0x00, k});  // answers an older request
          Add(LogTag::Received, QByteArray(5, char(k)));          // no frame
          if (k % 11 == 0) Add(LogTag::Sent, "AT+POLL\r\n", false);
          if (k % 13 == 0) Add(LogTag::Event, QStringLiteral(u"串口 COM3 已断开").toUtf8(), false);
          if (k % 5 == 0) store_.AppendSpacer();
          break;
      }
      if (far_reply_ < 0 && store_.Count() >= 3 * K + 100) {
        far_reply_ = store_.Count();
        Frame(LogTag::Received, {7, 0x01, 0x02, 0xA5, 0x01});
      }
    }
  }
  // The notes of every line from one pass of a fresh noter.
  template <class Noter>
  std::vector<Notes> OnePass() const {
    Noter noter;
    std::vector<Notes> all;
    store_.VisitShapes(0, [&](const LineShape& shape) {
      all.push_back(noter.Note(shape));
      return true;
    });
    return all;
  }
  static void ExpectSame(const LogNotes& notes, const std::vector<Notes>& want,
                         const std::vector<qint64>& before, qsizetype line) {
    SCOPED_TRACE("line " + std::to_string(line));
    const Notes* got = notes.Of(line);
    const Notes& expected = want[size_t(line)];
    if (expected.empty()) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, expected);
    }
    EXPECT_EQ(notes.RowsOf(line), qint64(expected.size()));
    EXPECT_EQ(notes.RowsBefore(line), before[size_t(line)]);
  }
  static std::vector<qint64> RowsBefore(const std::vector<Notes>& all) {
    std::vector<qint64> before(all.size() + 1, 0);
    for (size_t i = 0; i < all.size(); ++i) before[i + 1] = before[i] + qint64(all[i].size());
    return before;
  }

  // Every order of looking at lines gives the notes of one forward pass;
  // `cap` thins the sums of rows out, so blocks between are counted.
  template <class Noter>
  void ExpectEveryOrderAsOnePass(size_t cap = paging::kIndexCap) {
    const std::vector<Notes> want = OnePass<Noter>();
    const std::vector<qint64> before = RowsBefore(want);
    for (const OrderCase& c : Orders(store_.Count(), far_reply_)) {
      SCOPED_TRACE(c.name);
      Noter noter;
      LogNotes notes(store_, noter, cap);
      notes.Sync();
      EXPECT_EQ(notes.RowsBefore(store_.Count()), before.back());
      for (qsizetype line : c.lines) {
        ExpectSame(notes, want, before, line);
        if (HasFailure()) return;
      }
    }
  }

  LogStore store_;
  std::uint8_t k_ = 0;
  qsizetype far_reply_ = -1;
};

TEST_F(LogNotesTest, NotesMadeAgainForAnyLineAreThoseOfOneForwardPass) {
  Poll(5 * K + 300);
  ASSERT_GT(far_reply_, 3 * K);
  const std::vector<Notes> modbus = OnePass<ModbusNotes>();
  // What the test leans on: a reply's notes depend on a request far back,
  // bad CRCs are alarms, and some lines have none.
  const Notes& far = modbus[size_t(far_reply_)];
  ASSERT_GE(far.size(), 4u);
  EXPECT_TRUE(std::any_of(far.begin(), far.end(), [](const NoteRow& r) {
    return r.text.contains(QStringLiteral(u"地址 256–263"));
  }));
  EXPECT_TRUE(std::any_of(modbus.begin(), modbus.end(), [](const Notes& n) {
    return std::any_of(n.begin(), n.end(), [](const NoteRow& r) { return r.alarm; });
  }));
  EXPECT_TRUE(std::any_of(modbus.begin(), modbus.end(), [](const Notes& n) { return n.empty(); }));

  ExpectEveryOrderAsOnePass<ModbusNotes>();
  ExpectEveryOrderAsOnePass<CountingNotes>();
  // Thinned out, as after days of a poller's lines.
  ExpectEveryOrderAsOnePass<CountingNotes>(4);
}

TEST_F(LogNotesTest, NotedAsTheLogGrowsTheyAreThoseOfOneForwardPass) {
  // The view notes a batch at a time, a batch ending anywhere in a block.
  ModbusNotes modbus_noter;
  LogNotes modbus(store_, modbus_noter);
  CountingNotes counting_noter;
  LogNotes counting(store_, counting_noter);
  // A noter set on a long log catches up a slice at a time, often behind the tail.
  CountingNotes sliced_noter;
  LogNotes sliced(store_, sliced_noter);
  std::mt19937 random(7);
  while (store_.Count() < 3 * K + 500) {
    Poll(store_.Count() + 1 + qsizetype(random() % 700));
    modbus.Sync();
    counting.Sync();
    // Not looked at until it has caught up, as a view keeps it.
    const qsizetype before = sliced.Noted();
    sliced.SyncSome(1 + qsizetype(random() % 300));
    ASSERT_GT(sliced.Noted(), before);
    // Looked at between batches, far back and at the tail.
    modbus.Of(qsizetype(random() % std::uint32_t(store_.Count())));
    counting.Of(qsizetype(random() % std::uint32_t(store_.Count())));
  }
  while (!sliced.SyncSome(1 + qsizetype(random() % 300))) {
  }
  const std::vector<Notes> want_modbus = OnePass<ModbusNotes>();
  const std::vector<Notes> want_counted = OnePass<CountingNotes>();
  const std::vector<qint64> before_modbus = RowsBefore(want_modbus);
  const std::vector<qint64> before_counted = RowsBefore(want_counted);
  for (qsizetype line = store_.Count() - 1; line >= 0; line -= 3) {
    ExpectSame(modbus, want_modbus, before_modbus, line);
    ExpectSame(counting, want_counted, before_counted, line);
    ExpectSame(sliced, want_counted, before_counted, line);
    if (HasFailure()) return;
  }
}

// A flood's chunks are too long for a frame, and text lines and events are
// none: with them paged out, noting the log must not read them back, while
// the frames between still note as one pass over every line does.
TEST_F(LogNotesTest, LinesTheNoterDoesNotWantAreNotReadBack) {
  test_support::TempDir dir("log-notes-unread");
  store_.SetResidentBound(1);
  store_.SetPagingDirectory(dir.path());
  for (int i = 0; i < 300; ++i) {
    Add(LogTag::Received, QByteArray(40000 + i, char(i)));
    if (i % 3 == 0) Add(LogTag::Sent, QByteArray(300, 'T'), false);
    if (i % 7 == 0) Add(LogTag::Event, QStringLiteral(u"串口 COM3 已断开").toUtf8(), false);
  }
  // One byte past the longest frame, with the CRC that would make it one.
  Add(LogTag::Received, Bytes(WithCrc(std::vector<std::uint8_t>(255, 0x41))));
  store_.FinishPaging();
  ASSERT_GT(store_.PagedBytes(), uint64_t{8} << 20);
  const size_t held = store_.HeldBytes();
  {
    ModbusNotes noter;
    LogNotes notes(store_, noter);
    notes.Sync();
    for (qsizetype line = 0; line < store_.Count(); ++line) {
      EXPECT_EQ(notes.Of(line), nullptr) << "line " << line;
    }
    EXPECT_EQ(notes.RowsBefore(store_.Count()), 0);
    EXPECT_EQ(store_.HeldBytes(), held);
  }
  // Frames among them, the requests far back from their replies, made again
  // block by block past the long lines.
  for (int i = 0; i < 3 * int(K); ++i) {
    if (i % 40 == 0) Add(LogTag::Received, QByteArray(3000, char(i)));
    Poll(store_.Count() + 1);
  }
  store_.FinishPaging();
  ExpectEveryOrderAsOnePass<ModbusNotes>();
}

TEST_F(LogNotesTest, AfterAClearTheNotesStartOver) {
  ModbusNotes noter;
  LogNotes notes(store_, noter);
  Poll(2 * K + 50);
  notes.Sync();
  notes.Of(10);
  store_.Clear();
  notes.Reset();
  EXPECT_EQ(notes.RowsBefore(0), 0);
  EXPECT_EQ(notes.Of(0), nullptr);
  // Begun again with the reply to a request the cleared log held.
  Frame(LogTag::Received, {7, 0x01, 0x02, 0xA5, 0x01});
  Poll(K + 200);
  notes.Sync();
  const std::vector<Notes> want = OnePass<ModbusNotes>();
  ASSERT_FALSE(want[0].empty());
  EXPECT_FALSE(std::any_of(want[0].begin(), want[0].end(), [](const NoteRow& r) {
    return r.text.contains(QStringLiteral(u"地址 256–263"));
  }));
  const std::vector<qint64> before = RowsBefore(want);
  for (qsizetype line : {qsizetype(0), qsizetype(1), K - 1, K, K + 1, qsizetype(3), K + 199}) {
    ExpectSame(notes, want, before, line);
  }
}

TEST_F(LogNotesTest, TheViewsRowsCountTheNotesMadeAgain) {
  Poll(2 * K + 300);
  ModbusNotes noter;
  LogNotes notes(store_, noter);
  notes.Sync();
  // Its sums thinned out, with a rows' index that is not: rows are looked up
  // at blocks whose notes' sum is not kept.
  ModbusNotes thin_noter;
  LogNotes thin(store_, thin_noter, 4);
  thin.Sync();
  const std::vector<Notes> want = OnePass<ModbusNotes>();
  const auto expect_rows = [&](const LogRows& rows, bool noted) {
    std::vector<qint64> first(size_t(store_.Count()) + 1, 0);
    for (qsizetype l = 0; l < store_.Count(); ++l) {
      const qint64 under = noted ? qint64(want[size_t(l)].size()) : 0;
      first[size_t(l) + 1] = first[size_t(l)] + rows.TextRows(l) + under;
    }
    EXPECT_EQ(rows.TotalRows(), first.back());
    for (qsizetype line : {qsizetype(0), qsizetype(5), qsizetype(64), qsizetype(100), K - 1, K,
                           K + 33, K + 1000, 2 * K - 65, 2 * K + 1, store_.Count() - 1}) {
      SCOPED_TRACE(line);
      EXPECT_EQ(rows.FirstRow(line), first[size_t(line)]);
      EXPECT_EQ(rows.RowsOf(line), first[size_t(line) + 1] - first[size_t(line)]);
      for (qint64 row = first[size_t(line)]; row < first[size_t(line) + 1]; ++row) {
        const LogRows::At at = rows.Find(row);
        EXPECT_EQ(at.line, line);
        EXPECT_EQ(at.row_in_line, row - first[size_t(line)]);
      }
    }
  };
  // Thinned, a block of rows spans many blocks of notes, each made again apart.
  for (const size_t cap : {paging::kIndexCap, size_t{2}}) {
    SCOPED_TRACE(cap);
    LogRows rows(store_, cap);
    rows.SetNotes(&notes);
    rows.SetColumns(60);
    expect_rows(rows, true);
    // Notes switched on or off over rows already counted: nothing is counted again.
    LogRows later(store_, cap);
    later.SetColumns(60);
    expect_rows(later, false);
    later.SetNotes(&notes);
    expect_rows(later, true);
    later.SetNotes(nullptr);
    expect_rows(later, false);
    later.SetNotes(&thin);
    expect_rows(later, true);
  }
}

TEST_F(LogNotesTest, TheViewShowsTheNotesMadeAgainUnderTheirLines) {
  Poll(3 * K + 500);
  ModbusNotes noter;
  LogView view(store_);
  view.resize(1600, 300);  // wide enough that no note is cut
  view.show();
  view.SetNoter(&noter);
  view.Refresh();
  const std::vector<Notes> want = OnePass<ModbusNotes>();
  LogRows text(store_);
  text.SetColumns(view.Columns());
  // Where each line's notes start among the view's rows.
  std::vector<qint64> first_note(want.size());
  qint64 row = 0;
  for (qsizetype l = 0; l < store_.Count(); ++l) {
    row += text.TextRows(l);
    first_note[size_t(l)] = row;
    row += qint64(want[size_t(l)].size());
  }
  ASSERT_EQ(view.TotalRows(), row);
  // Whole blocks far back and at the tail, each line's note rows in turn.
  std::vector<qsizetype> lines;
  for (qsizetype from : {qsizetype(0), K - 3, 2 * K + 17, far_reply_ - 30, store_.Count() - 80}) {
    for (qsizetype l = from; l < std::min(from + 80, store_.Count()); ++l) lines.push_back(l);
  }
  for (qsizetype line : lines) {
    SCOPED_TRACE(line);
    const Notes& notes = want[size_t(line)];
    for (size_t k = 0; k < notes.size(); ++k) {
      ASSERT_EQ(view.RowText(first_note[size_t(line)] + qint64(k)).trimmed(), notes[k].text);
    }
  }
  view.SetNoter(nullptr);
}

TEST_F(LogNotesTest, ManyNotedLinesHoldLittleMemory) {
  // A million request/reply pairs, as a poller left on for hours.
  ModbusNotes noter;
  LogNotes notes(store_, noter);
  const auto poll = [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      const auto slave = std::uint8_t(1 + k % 3);
      const auto v = std::uint8_t(k);
      const std::vector<std::uint8_t> request = WithCrc({slave, 0x03, 0x00, v, 0x00, 0x02});
      const std::vector<std::uint8_t> reply = WithCrc({slave, 0x03, 0x04, 0x10, v, 0x20, v});
      store_.Append(TrafficLine{kStart + k, ":", LogTag::Sent, true, Bytes(request)});
      store_.Append(TrafficLine{kStart + k, ":", LogTag::Received, true, Bytes(reply)});
      if (k % 500 == 0) notes.Sync();
    }
    notes.Sync();
  };
  poll(0, 100000);
  const size_t early = notes.HeldBytes();
  poll(100000, 1000000);
  const size_t late = notes.HeldBytes();
  const qint64 rows = notes.RowsBefore(store_.Count());
  // Each row a string of its own, had they been kept.
  ASSERT_GT(rows, qint64(10000000));
  // What grows is the count of rows per block of lines and a checkpoint per
  // few thousand: well under a byte a line, where the texts took hundreds.
  const qsizetype added = store_.Count() - 200000;
  EXPECT_LT(late - std::min(late, early), size_t(added) / 2);
  EXPECT_LT(late, size_t{4} << 20);
  // Lines looked at all over the log are made again, and few stay.
  for (qsizetype line = 1; line < store_.Count(); line += store_.Count() / 500) {
    ASSERT_NE(notes.Of(line), nullptr);
  }
  EXPECT_LT(notes.HeldBytes(), size_t{4} << 20);
  store_.Clear();
  notes.Reset();
  EXPECT_EQ(notes.HeldBytes(), 0u);
}

}  // namespace
