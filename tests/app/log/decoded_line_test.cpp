// Lines logged in UTF-8 or GBK: the store keeps their bytes exactly, and the
// view, the row count, the finder, the file lines and the recording all show
// the same decoded text, a character carried in from the line before whole.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/log/folded_line.h"
#include "app/log/log_file_line.h"
#include "app/log/log_render.h"
#include "app/log/log_rows.h"
#include "app/log/log_store.h"
#include "app/log/store_log_pane.h"
#include "tests/app/log/log_test_util.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStamp = u"2024-03-05  14:07:09-042  "_s;

struct LineCase {
  const char* what;
  TrafficLine line;
  QString data;  // as shown
};

TrafficLine Text(text::Encoding e, const char* hex, const char* carry = "") {
  return TrafficLine{kMarch5,
                     u":"_s,
                     LogTag::Received,
                     false,
                     QByteArray::fromHex(hex),
                     e,
                     QByteArray::fromHex(carry)};
}

const std::vector<LineCase>& Cases() {
  static const std::vector<LineCase> cases = {
      {"UTF-8", Text(text::Encoding::kUtf8, "41e4bda0"), u"A你"_s},
      {"UTF-8 ending inside a character", Text(text::Encoding::kUtf8, "41e4bd"), u"A"_s},
      {"UTF-8 carried in", Text(text::Encoding::kUtf8, "a0420a", "e4bd"), u"你B\n"_s},
      {"UTF-8 invalid bytes", Text(text::Encoding::kUtf8, "41ff80 42"), u"A\uFFFD\uFFFDB"_s},
      {"GBK", Text(text::Encoding::kGbk, "c4e3bac3 20 41"), u"你好 A"_s},
      {"GBK carried in", Text(text::Encoding::kGbk, "e3", "c4"), u"你"_s},
      {"GBK invalid byte", Text(text::Encoding::kGbk, "ff41"), u"\uFFFDA"_s},
      {"hex ignores the encoding",
       TrafficLine{kMarch5, u":"_s, LogTag::Sent, true, QByteArray::fromHex("e4bd"),
                   text::Encoding::kUtf8, QByteArray::fromHex("e4")},
       u"E4 BD "_s},
  };
  return cases;
}

TEST(DecodedLineTest, StoreKeepsTheBytesAndEveryRendererShowsTheSameText) {
  LogStore store;
  for (const LineCase& c : Cases()) store.Append(c.line);
  FoldedLine folded(store);
  for (size_t i = 0; i < Cases().size(); ++i) {
    const LineCase& c = Cases()[i];
    SCOPED_TRACE(c.what);
    const QString tag = c.line.tag == LogTag::Sent ? kSentTag : kReceivedTag;
    EXPECT_EQ(RenderLine(c.line), kStamp + tag + c.data);
    EXPECT_EQ(store.Line(qsizetype(i)), kStamp + tag + c.data);
    const LineShape shape = store.Shape(qsizetype(i));
    EXPECT_EQ(shape.bytes.toByteArray(), c.line.bytes) << "the store changed the bytes";
    EXPECT_EQ(folded.Render(shape).toString(), (kStamp + tag + c.data).toCaseFolded());
    QByteArray by_table;
    QByteArray by_text;
    FileLineRenderer().Append(by_table, c.line);
    AppendFileLine(by_text, RenderLine(c.line));
    EXPECT_EQ(by_table, by_text);
  }
}

TEST(DecodedLineTest, RowsOfADecodedLineAreTheRowsItIsDrawnIn) {
  LogStore store;
  // Wide characters and spaces, so that where the line wraps matters.
  store.Append(Text(text::Encoding::kUtf8, QByteArray("你好 ABC 中文中文中文 xyz").toHex()));
  store.Append(Text(text::Encoding::kGbk, "c4e3bac3c4e3bac3c4e3bac320c4e3", "c4"));
  for (int columns : {7, 10, 31, 33, 40, 200}) {
    SCOPED_TRACE(columns);
    LogRows rows(store);
    rows.SetColumns(columns);
    for (qsizetype i = 0; i < store.Count(); ++i) {
      EXPECT_EQ(rows.RowsOf(i), LayOut(store.Line(i), columns).row + 1);
    }
  }
}

TEST(DecodedLineTest, ARecordingWritesTheDecodedText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(u"record.log"_s);
  StoreLogPane pane;
  ASSERT_TRUE(pane.StartRecording(path));
  QByteArray want;
  for (const LineCase& c : Cases()) {
    pane.AppendTraffic(c.line);
    AppendFileLine(want, RenderLine(c.line));
  }
  // A stop hands a regular file's queue to its writer and returns; the
  // flush waits for the file to have it all.
  pane.Recorder().Flush();
  pane.Recorder().Stop();
  EXPECT_EQ(FileBytes(path), want);
}

}  // namespace
