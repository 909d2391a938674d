// Recording into a file and saving the log: the file's lines are the log's
// lines, a failure is one box with the system's reason, a cancelled save
// leaves the old file alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "app/log/log_dialogs.h"
#include "app/log/store_log_pane.h"
#include "tests/app/log/log_test_util.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStamp = u"2024-03-05  14:07:09-042  "_s;

struct LineCase {
  const char* name;
  LogTag tag;
  bool hex;
  QByteArray bytes;
  QString file_line;  // as the file must hold it, without its line feed
};

const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"hex", LogTag::Received, true, QByteArray("\x01\x0a\x0d\x00\\", 5),
       kStamp + u"接收:  01 0A 0D 00 5C "_s},
      {"text with breaks, NUL and backslashes", LogTag::Sent, false,
       QByteArray("a\\b\r\n\0z\\n", 9), kStamp + u"发送:  a\\\\b\\r\\n\\0z\\\\n"_s},
      {"text with a tab and high bytes", LogTag::Received, false, QByteArray("\t\xff\xe9", 3),
       kStamp + u"接收:  \tÿé"_s},
      {"empty", LogTag::Sent, true, QByteArray(), kStamp + u"发送:  "_s},
  };
  return cases;
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetLogDialogs(LogDialogs{[this](QWidget*, const QString&, bool append) {
                               asked_append_.push_back(append);
                               return next_file_;
                             },
                             [this](const QString& text) { boxes_ << text; }});
    pane_.View()->resize(500, 300);
    pane_.View()->show();
  }
  void TearDown() override { SetLogDialogs({}); }

  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  void Log(const LineCase& c, bool spacer) {
    pane_.AppendTraffic(TrafficLine{kMarch5, ":", c.tag, c.hex, c.bytes});
    if (spacer) pane_.AppendSpacer();
  }
  // The cases' lines, a spacer after each received one, and the text a file must hold.
  QByteArray LogAllCases() {
    QString expected;
    for (const LineCase& c : LineCases()) {
      const bool spacer = c.tag == LogTag::Received;
      Log(c, spacer);
      expected += c.file_line + u'\n';
      if (spacer) expected += u" \n"_s;
    }
    return expected.toUtf8();
  }
  QAction* MenuItem(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }
  void TriggerMenu(const QString& text) {
    std::unique_ptr<QMenu> menu(pane_.View()->CreateContextMenu());
    QAction* item = MenuItem(*menu, text);
    ASSERT_NE(item, nullptr) << text.toStdString();
    item->trigger();
  }
  bool RecordTicked() {
    std::unique_ptr<QMenu> menu(pane_.View()->CreateContextMenu());
    QAction* item = MenuItem(*menu, u"Record to file…"_s);
    return item && item->isCheckable() && item->isChecked();
  }

  QTemporaryDir dir_;
  QString next_file_;
  std::vector<bool> asked_append_;
  QStringList boxes_;
  StoreLogPane pane_;
};

TEST_F(RecordTest, RecordsEveryLineAsTheFileLinesTheLogShows) {
  const QString path = Path("rec.log");
  {
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier session\n");
  }
  Log(LineCases()[0], false);  // before recording: not in the file
  ASSERT_TRUE(pane_.StartRecording(path));
  const QByteArray expected = "earlier session\n" + LogAllCases();
  EXPECT_TRUE(WaitFor([&] { return FileBytes(path) == expected; }))
      << FileBytes(path).toStdString();
  // Every file line reads back as the log line it came from.
  const QStringList lines = QString::fromUtf8(FileBytes(path)).split(u'\n');
  for (const LineCase& c : LineCases()) EXPECT_TRUE(lines.contains(c.file_line)) << c.name;
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'|').toStdString();
}

TEST_F(RecordTest, MenuTicksRecordingOnAndOff) {
  EXPECT_FALSE(RecordTicked());
  next_file_ = Path("menu.log");
  TriggerMenu(u"Record to file…"_s);
  ASSERT_EQ(asked_append_, std::vector<bool>{true});
  EXPECT_TRUE(RecordTicked());
  Log(LineCases()[0], false);
  const QByteArray first = (LineCases()[0].file_line + u'\n').toUtf8();
  EXPECT_TRUE(WaitFor([&] { return FileBytes(next_file_) == first; }));

  TriggerMenu(u"Record to file…"_s);  // unticks: no question, no more lines
  EXPECT_EQ(asked_append_.size(), 1u);
  EXPECT_FALSE(RecordTicked());
  Log(LineCases()[1], false);
  pane_.Recorder().Flush();
  EXPECT_EQ(FileBytes(next_file_), first);

  next_file_.clear();  // the question declined: still not recording
  TriggerMenu(u"Record to file…"_s);
  EXPECT_FALSE(RecordTicked());
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(RecordTest, AFullDiskShowsOneBoxWithTheReasonAndStopsRecording) {
  ASSERT_TRUE(pane_.StartRecording(u"/dev/full"_s));
  Log(LineCases()[0], true);
  ASSERT_TRUE(WaitFor([&] { return !boxes_.isEmpty(); }));
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].contains(u"/dev/full"_s)) << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains(QString::fromLocal8Bit(strerror(ENOSPC))))
      << boxes_[0].toStdString();
  EXPECT_FALSE(pane_.Recorder().Recording());
  EXPECT_FALSE(RecordTicked());
  // The log goes on, and nothing else is said.
  for (int i = 0; i < 50; ++i) Log(LineCases()[1], false);
  QTest::qWait(200);
  EXPECT_EQ(pane_.Count(), 52);
  EXPECT_EQ(boxes_.size(), 1);
}

TEST_F(RecordTest, AFileThatCannotBeOpenedIsToldAndNotRecorded) {
  const QString path = Path("no/such/dir/x.log");
  EXPECT_FALSE(pane_.StartRecording(path));
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].contains(QString::fromLocal8Bit(strerror(ENOENT))))
      << boxes_[0].toStdString();
  EXPECT_FALSE(pane_.Recorder().Recording());
  Log(LineCases()[0], false);
  EXPECT_EQ(pane_.Count(), 1);
}

TEST_F(RecordTest, SaveWritesTheWholeLogReplacingTheFile) {
  const QByteArray expected = LogAllCases();
  next_file_ = Path("saved.log");
  {
    QFile old(next_file_);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and much longer file that must be gone entirely\n");
  }
  TriggerMenu(u"Save log as…"_s);
  ASSERT_EQ(asked_append_, std::vector<bool>{false});
  EXPECT_EQ(FileBytes(next_file_), expected);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"saved.log"});
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(RecordTest, ACancelledSaveLeavesTheOldFileAndNoOther) {
  const QByteArray chunk(2048, '\x5a');
  for (int i = 0; i < 20000; ++i) {
    pane_.AppendTraffic(TrafficLine{kMarch5, ":", LogTag::Received, true, chunk});
    pane_.AppendSpacer();
  }
  next_file_ = Path("keep.log");
  {
    QFile old(next_file_);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept\n");
  }
  bool cancelled = false;
  QTimer cancel;
  cancel.setInterval(5);
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    // Part way through, with part of the file written.
    auto* progress = pane_.View()->findChild<QProgressDialog*>();
    if (!progress || progress->value() <= 0) return;
    progress->cancel();
    cancelled = true;
    cancel.stop();
  });
  cancel.start();
  TriggerMenu(u"Save log as…"_s);
  ASSERT_TRUE(cancelled) << "the save ended before it could be cancelled";
  EXPECT_EQ(FileBytes(next_file_), "kept\n");
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"keep.log"});
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(RecordTest, ASaveThatCannotWriteSaysWhy) {
  LogAllCases();
  next_file_ = Path("missing/dir/saved.log");
  TriggerMenu(u"Save log as…"_s);
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].startsWith(u"Cannot save the log to "_s)) << boxes_[0].toStdString();
}

}  // namespace
