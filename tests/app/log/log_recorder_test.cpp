// Recording into a file and saving the log: the file's lines are the log's
// lines, a failure is one box with the system's reason, a cancelled save
// leaves the old file alone, and a regular file loses no line to a stop or
// to the exit. A FIFO stands for every file that holds a writer up: nobody
// reading it, or a reader that stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/log/log_dialogs.h"
#include "app/log/log_render.h"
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
      {"port event", LogTag::Event, true, u"串口 COM3 已断开"_s.toUtf8(),
       kStamp + u"—— 串口 COM3 已断开"_s},
  };
  return cases;
}

// A FIFO and, once Open is called, its reader, which reads only when told to.
class Fifo {
 public:
  explicit Fifo(QString path) : path_(std::move(path)) {
    created_ = ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
  }
  ~Fifo() { Close(); }
  bool Created() const { return created_; }
  const QString& Path() const { return path_; }
  bool Open() {
    reader_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return reader_ >= 0;
  }
  void Close() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }
  int Reader() const { return reader_; }
  // The bytes waiting in the pipe.
  int Waiting() const {
    int n = 0;
    return ::ioctl(reader_, FIONREAD, &n) == 0 ? n : -1;
  }
  int Capacity() const { return ::fcntl(reader_, F_GETPIPE_SZ); }
  // The writer has closed its end; told without reading, which would free a writer held up.
  bool WriterGone() const {
    pollfd p{reader_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }
  // Reads what waits; true once the writer has closed its end and all is read.
  bool ReadToEnd(QByteArray& into) {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(reader_, chunk, sizeof chunk);
      if (n > 0) {
        into.append(chunk, n);
      } else {
        return n == 0;
      }
    }
  }

 private:
  QString path_;
  bool created_ = false;
  int reader_ = -1;
};

// Should a call under test wait on a FIFO for ever, this does what frees it
// (`rescue`, repeated) once a deadline only a hang reaches has passed, so the
// test ends and fails instead of hanging.
class HangRescue {
 public:
  explicit HangRescue(std::function<void()> rescue)
      : thread_([this, rescue = std::move(rescue)] {
          std::unique_lock lock(mutex_);
          if (ended_.wait_for(lock, kHang, [this] { return done_; })) return;
          // Hung: free it until the test says it has come back.
          while (!ended_.wait_for(lock, std::chrono::milliseconds(1), [this] { return done_; })) {
            lock.unlock();
            rescue();
            lock.lock();
          }
        }) {}
  ~HangRescue() { Done(); }
  void Done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  static constexpr std::chrono::seconds kHang{10};

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// A regular file that is slow to take lines: the writer waits before each
// write(2) until the gate opens. Shared with the writer, which may outlive a
// failed test; a wait that only a hang reaches opens it for good.
class WriteGate {
 public:
  std::function<void()> Hook() const {
    return [state = state_] {
      std::unique_lock lock(state->mutex);
      state->held = true;
      if (!state->changed.wait_for(lock, HangRescue::kHang, [&] { return state->open; })) {
        state->timed_out = state->open = true;
      }
    };
  }
  void Open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  bool Holding() const {
    std::lock_guard lock(state_->mutex);
    return state_->held && !state_->open;
  }
  bool TimedOut() const {
    std::lock_guard lock(state_->mutex);
    return state_->timed_out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool open = false;
    bool timed_out = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Logs `count` received hex lines of 64 bytes into `pane`, each followed by
// its spacer; returns what a file recording them must hold.
QByteArray LogMany(LogPane& pane, int count) {
  QByteArray expected;
  for (int i = 0; i < count; ++i) {
    const QByteArray bytes(64, char(i));
    const TrafficLine line{kMarch5 + i, ":", LogTag::Received, true, bytes};
    pane.AppendTraffic(line);
    pane.AppendSpacer();
    expected += RenderLine(line).toUtf8() + "\n \n";
  }
  return expected;
}

// Some 9 MiB, so that the file takes several writes.
constexpr int kManyLines = 40000;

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
    QAction* item = MenuItem(*menu, u"记录到文件…"_s);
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
  TriggerMenu(u"记录到文件…"_s);
  ASSERT_EQ(asked_append_, std::vector<bool>{true});
  EXPECT_TRUE(RecordTicked());
  Log(LineCases()[0], false);
  const QByteArray first = (LineCases()[0].file_line + u'\n').toUtf8();
  EXPECT_TRUE(WaitFor([&] { return FileBytes(next_file_) == first; }));

  TriggerMenu(u"记录到文件…"_s);  // unticks: no question, no more lines
  EXPECT_EQ(asked_append_.size(), 1u);
  EXPECT_FALSE(RecordTicked());
  Log(LineCases()[1], false);
  pane_.Recorder().Flush();
  EXPECT_EQ(FileBytes(next_file_), first);

  next_file_.clear();  // the question declined: still not recording
  TriggerMenu(u"记录到文件…"_s);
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
  TriggerMenu(u"日志另存为…"_s);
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
  TriggerMenu(u"日志另存为…"_s);
  ASSERT_TRUE(cancelled) << "the save ended before it could be cancelled";
  EXPECT_EQ(FileBytes(next_file_), "kept\n");
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"keep.log"});
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(RecordTest, ASaveThatCannotWriteSaysWhy) {
  LogAllCases();
  next_file_ = Path("missing/dir/saved.log");
  TriggerMenu(u"日志另存为…"_s);
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].startsWith(u"无法将日志保存到 "_s)) << boxes_[0].toStdString();
}

const QString kNoReader = u"没有程序在读取这个 FIFO"_s;

TEST_F(RecordTest, AFifoWithoutAReaderIsToldAtOnceAndNotRecorded) {
  Fifo fifo(Path("nobody.fifo"));
  ASSERT_TRUE(fifo.Created());
  struct Way {
    const char* name;
    std::function<void()> start;  // a blocking open would never return from it
  };
  const Way ways[] = {
      {"as --log starts it", [&] { EXPECT_FALSE(pane_.StartRecording(fifo.Path())); }},
      {"from the menu",
       [&] {
         next_file_ = fifo.Path();
         TriggerMenu(u"记录到文件…"_s);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    boxes_.clear();
    {
      // A reader that turns up late would let a blocking open return.
      HangRescue rescue([&] {
        fifo.Open();
        fifo.Close();
      });
      way.start();
    }
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].startsWith(u"无法记录到 "_s + fifo.Path() + u": "_s))
        << boxes_[0].toStdString();
    EXPECT_TRUE(boxes_[0].contains(kNoReader)) << boxes_[0].toStdString();
    EXPECT_FALSE(boxes_[0].contains(QString::fromLocal8Bit(strerror(ENXIO))));
    EXPECT_FALSE(pane_.Recorder().Recording());
    EXPECT_FALSE(RecordTicked());
  }
  // Once a program reads it, the same FIFO records.
  ASSERT_TRUE(fifo.Open());
  ASSERT_TRUE(pane_.StartRecording(fifo.Path()));
  Log(LineCases()[0], false);
  const QByteArray first = (LineCases()[0].file_line + u'\n').toUtf8();
  QByteArray got;
  EXPECT_TRUE(WaitFor([&] {
    fifo.ReadToEnd(got);
    return got == first;
  })) << got.toStdString();
}

TEST_F(RecordTest, AReaderThatStopsReadingEndsRecordingAtTheBoundWithOneBox) {
  Fifo fifo(Path("stalled.fifo"));
  ASSERT_TRUE(fifo.Created());
  ASSERT_TRUE(fifo.Open());  // and never read until the end
  pane_.Recorder().SetQueueBound(256 << 10);
  ASSERT_TRUE(pane_.StartRecording(fifo.Path()));
  const LineCase& line = LineCases()[0];
  qsizetype logged = 0;
  const auto log_some = [&] {
    for (int i = 0; i < 500; ++i, ++logged) Log(line, false);
  };
  // First the pipe fills, then the queue behind it, and the box says so.
  ASSERT_TRUE(WaitFor([&] {
    log_some();
    return fifo.Waiting() >= fifo.Capacity() / 2;
  }));
  ASSERT_TRUE(WaitFor([&] {
    log_some();
    return !boxes_.isEmpty();
  }));
  ASSERT_EQ(boxes_.size(), 1);
  const QString box = boxes_[0];
  EXPECT_TRUE(box.startsWith(u"记录已停止，无法写入 "_s + fifo.Path() + u": "_s))
      << box.toStdString();
  EXPECT_TRUE(box.contains(u"256 KiB"_s)) << box.toStdString();
  EXPECT_FALSE(pane_.Recorder().Recording());
  EXPECT_FALSE(RecordTicked());

  // The writer has given up and closed its end; the count the box gives is
  // the whole lines the reader finds, each the line logged.
  ASSERT_TRUE(WaitFor([&] { return fifo.WriterGone(); }));
  QByteArray got;
  ASSERT_TRUE(fifo.ReadToEnd(got));
  const qsizetype whole = got.count('\n');
  EXPECT_GT(whole, 0);
  EXPECT_TRUE(box.contains(u"已有 %1 行"_s.arg(whole))) << box.toStdString();
  const QList<QByteArray> lines = got.split('\n');
  for (qsizetype i = 0; i < whole; ++i) {
    ASSERT_EQ(lines[i], line.file_line.toUtf8()) << "line " << i;
  }

  // The log went on and keeps every line; nothing more is said.
  for (int i = 0; i < 50; ++i, ++logged) Log(line, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(pane_.Count(), logged);
  EXPECT_EQ(boxes_.size(), 1);
}

TEST_F(RecordTest, UntickingReturnsAtOnceWhileTheWriterIsHeldUp) {
  Fifo fifo(Path("held.fifo"));
  ASSERT_TRUE(fifo.Created());
  ASSERT_TRUE(fifo.Open());  // never read
  next_file_ = fifo.Path();
  TriggerMenu(u"记录到文件…"_s);
  ASSERT_TRUE(RecordTicked());
  // The pipe filling, and far more queued than it holds: the writer waits on
  // it. Writes shorter than a page may leave every page of the pipe part
  // empty, so how full it gets depends on how the writer's batches fell.
  ASSERT_TRUE(WaitFor([&] {
    for (int i = 0; i < 500; ++i) Log(LineCases()[0], false);
    return fifo.Waiting() >= fifo.Capacity() / 2;
  }));
  for (int i = 0; i < 20000; ++i) Log(LineCases()[0], false);

  // An untick that waited for the writer would wait for ever: the rescue reads.
  HangRescue rescue([&] {
    char chunk[65536];
    [[maybe_unused]] const ssize_t n = ::read(fifo.Reader(), chunk, sizeof chunk);
  });
  const auto start = std::chrono::steady_clock::now();
  TriggerMenu(u"记录到文件…"_s);
  const auto took = std::chrono::steady_clock::now() - start;
  rescue.Done();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::printf("unticking with the writer held up took %.1f ms (goal: within 100 ms)\n",
              double(us) / 1000);
  EXPECT_LT(took, HangRescue::kHang);
  EXPECT_FALSE(RecordTicked());
  // The writer ends too, closing its end, instead of waiting on the FIFO for ever.
  EXPECT_TRUE(WaitFor([&] { return fifo.WriterGone(); }));
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'|').toStdString();
}

// A regular file never holds a write up for long, so stopping loses nothing:
// what is queued is still written, without the stop waiting for it.
TEST_F(RecordTest, UntickingARegularFileReturnsAtOnceAndStillWritesEveryQueuedLine) {
  const QString path = Path("tail.log");
  WriteGate gate;
  pane_.Recorder().SetBeforeEachWrite(gate.Hook());
  next_file_ = path;
  TriggerMenu(u"记录到文件…"_s);
  ASSERT_TRUE(RecordTicked());
  QByteArray expected = LogMany(pane_, kManyLines);
  ASSERT_TRUE(WaitFor([&] { return gate.Holding(); }));

  TriggerMenu(u"记录到文件…"_s);  // while the writer is held at its first write
  EXPECT_FALSE(gate.TimedOut()) << "the untick waited for the writer";
  EXPECT_FALSE(RecordTicked());
  // Recording again into the same file: the new lines follow the old tail.
  ASSERT_TRUE(pane_.StartRecording(path));
  expected += LogMany(pane_, 100);
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return FileBytes(path) == expected; }))
      << FileBytes(path).size() << " of " << expected.size() << " bytes";
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'|').toStdString();
}

// The program's exit destroys the pane and with it the recorder.
TEST(RecordAtExit, ARegularFileGetsEveryQueuedLineBeforeTheRecorderIsGone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(u"exit.log"_s);
  auto pane = std::make_unique<StoreLogPane>();
  // Nothing written until the exit; then a disk that takes the queue in
  // longer than the brief wait a file that can block is given.
  WriteGate gate;
  pane->Recorder().SetBeforeEachWrite([hold = gate.Hook()] {
    hold();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  ASSERT_EQ(pane->Recorder().Start(path), 0);
  const QByteArray expected = LogMany(*pane, kManyLines);
  ASSERT_TRUE(WaitFor([&] { return gate.Holding(); }));
  gate.Open();
  pane.reset();
  EXPECT_EQ(FileBytes(path).size(), expected.size());
  EXPECT_TRUE(FileBytes(path) == expected);
}

TEST(RecordAtExit, AFifoNobodyReadsDoesNotHoldTheExitUp) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Fifo fifo(dir.filePath(u"held.fifo"_s));
  ASSERT_TRUE(fifo.Created());
  ASSERT_TRUE(fifo.Open());  // never read but by the rescue
  auto pane = std::make_unique<StoreLogPane>();
  ASSERT_EQ(pane->Recorder().Start(fifo.Path()), 0);
  // The writer at work, and far more queued than the pipe holds.
  ASSERT_TRUE(WaitFor([&] {
    LogMany(*pane, 100);
    return fifo.Waiting() >= fifo.Capacity() / 2;
  }));
  LogMany(*pane, 2000);
  HangRescue rescue([&] {
    char chunk[65536];
    [[maybe_unused]] const ssize_t n = ::read(fifo.Reader(), chunk, sizeof chunk);
  });
  const auto start = std::chrono::steady_clock::now();
  pane.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, HangRescue::kHang);
  rescue.Done();
  EXPECT_TRUE(WaitFor([&] { return fifo.WriterGone(); }));
}

// Writing to a FIFO its reader has left raises SIGPIPE, which would end the console.
TEST_F(RecordTest, AReaderThatLeavesStopsRecordingWithOneBoxNotTheConsole) {
  Fifo fifo(Path("left.fifo"));
  ASSERT_TRUE(fifo.Created());
  ASSERT_TRUE(fifo.Open());
  ASSERT_TRUE(pane_.StartRecording(fifo.Path()));
  Log(LineCases()[0], false);
  QByteArray got;
  ASSERT_TRUE(WaitFor([&] {
    fifo.ReadToEnd(got);
    return !got.isEmpty();
  }));
  fifo.Close();
  ASSERT_TRUE(WaitFor([&] {
    Log(LineCases()[1], false);
    return !boxes_.isEmpty();
  }));
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].startsWith(u"记录已停止，无法写入 "_s + fifo.Path()))
      << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains(QString::fromLocal8Bit(strerror(EPIPE))))
      << boxes_[0].toStdString();
  EXPECT_FALSE(pane_.Recorder().Recording());
}

}  // namespace
