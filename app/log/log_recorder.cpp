#include "app/log/log_recorder.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/log/record_writer.h"

namespace {

// Well inside the 100 ms in which a stop must return, the time a writer of a
// file that can hold writes up gets to end before it is left to end on its own.
constexpr auto kStopWait = std::chrono::milliseconds(50);

}  // namespace

LogRecorder::~LogRecorder() {
  Stop();
  // The program is ending: the lines a regular file has not yet taken are
  // written before it does. Such a write waits for the disk, never for a
  // reader, so this wait ends; files that could hold it up are not waited for.
  for (Draining& earlier : draining_) earlier.thread.join();
}

int LogRecorder::Start(const QString& path) {
  Stop();
  // O_NONBLOCK: opening a FIFO nobody reads would wait for a reader.
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  struct stat st;
  const bool drains = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
  const int bell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (bell < 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  Reap();
  path_ = path;
  drains_ = drains;
  queued_separator_ = QString();
  ++generation_;
  writer_ = std::make_shared<RecordWriter>(fd, bell, bound_);
  writer_->BeforeEachWrite(before_write_);
  writer_->OnFailure([this, generation = generation_](int error) {
    // Runs in the writer thread; this object outlives the report (Disown).
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
          if (generation != generation_ || !writer_) return;
          const QString path = path_;
          Release(kStopWait);
          emit Failed(path, error);
        },
        Qt::QueuedConnection);
  });
  // An earlier recording's tail, still being written, may go to the same
  // file: this one's lines follow it. Only a regular file's writer is left
  // writing, so that wait ends.
  std::shared_ptr<RecordWriter> earlier = draining_.empty() ? nullptr : draining_.back().writer;
  thread_ = std::thread([writer = writer_, earlier = std::move(earlier)] {
    if (earlier) earlier->WaitEnded();
    writer->Run();
  });
  return 0;
}

void LogRecorder::Stop() {
  if (!writer_) return;
  writer_->Stop();
  Release(drains_ ? std::chrono::milliseconds(0) : kStopWait);
}

qint64 LogRecorder::Release(std::chrono::milliseconds wait) {
  writer_->Disown();
  if (writer_->WaitEnded(wait)) {
    thread_.join();  // it has ended but for returning
  } else if (drains_) {
    // Writes out what is queued on its own; joined once it has, or at exit.
    draining_.push_back({writer_, std::move(thread_)});
  } else {
    // Still in a write(2) that does not return: it ends on its own at the next
    // chance and frees what it shares when it does.
    writer_->Abandon();
    thread_.detach();
  }
  const qint64 lines = writer_->Lines();
  writer_.reset();
  return lines;
}

void LogRecorder::Reap() {
  std::erase_if(draining_, [](Draining& earlier) {
    if (!earlier.writer->WaitEnded(std::chrono::milliseconds(0))) return false;
    earlier.thread.join();
    return true;
  });
}

void LogRecorder::Append(const TrafficLine& line) {
  if (!writer_) return;
  // The separator goes ahead only when it changes: it is the same for days.
  if (line.time_separator != queued_separator_ || queued_separator_.isNull()) {
    queued_separator_ = line.time_separator.isNull() ? QStringLiteral("") : line.time_separator;
    Queue(RecordWriter::kSeparator, 0, false,
          reinterpret_cast<const char*>(queued_separator_.utf16()),
          quint32(queued_separator_.size() * 2));
  }
  const qsizetype carried = std::min<qsizetype>(line.carry.size(), 3);
  const quint8 text = quint8(int(line.encoding) | (carried << 2));
  const RecordWriter::Kind kind = line.tag == LogTag::Event  ? RecordWriter::kEvent
                                  : line.tag == LogTag::Sent ? RecordWriter::kSent
                                                             : RecordWriter::kReceived;
  // The carry goes ahead of the bytes, as in the store; most lines have none.
  if (carried == 0)
    return Queue(kind, line.local_msecs, line.hex, line.bytes.constData(),
                 quint32(line.bytes.size()), text);
  const QByteArray joined = line.carry.left(carried) + line.bytes;
  Queue(kind, line.local_msecs, line.hex, joined.constData(), quint32(joined.size()), text);
}

void LogRecorder::AppendSpacer() {
  Queue(RecordWriter::kSpacer, 0, false, nullptr, 0);
}

void LogRecorder::Queue(quint8 kind, qint64 local_msecs, bool hex, const char* data, quint32 size,
                        quint8 text) {
  if (!writer_) return;
  const RecordWriter::Entry entry{local_msecs, size, RecordWriter::Kind(kind), hex, text};
  if (writer_->Queue(entry, data) != RecordWriter::Queued::Full) return;
  // What waits is dropped: the file would never catch up with it.
  writer_->Abandon();
  const QString path = path_;
  const auto bound = qint64(writer_->Bound());
  const qint64 lines = Release(kStopWait);
  // Told from the event loop, not from inside the append that found it.
  QMetaObject::invokeMethod(
      this, [this, path, lines, bound] { emit FellBehind(path, lines, bound); },
      Qt::QueuedConnection);
}

void LogRecorder::Flush() {
  if (writer_) writer_->Flush();
}

QString LogRecorder::Reason(const QString& path, int error) {
  struct stat st;
  if (error == ENXIO && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
      S_ISFIFO(st.st_mode)) {
    return tr("没有程序在读取这个 FIFO，请先启动读取它的程序");
  }
  return QString::fromLocal8Bit(std::strerror(error));
}
