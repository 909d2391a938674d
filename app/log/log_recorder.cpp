#include "app/log/log_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Large enough to cost few calls in a flood, small enough that lines reach
// the file while later ones are still being rendered.
constexpr qsizetype kWriteBytes = 1 << 20;
// A woken writer lets lines gather this long, so a flood costs few wakes;
// far below the 100 ms in which a line must reach the file.
constexpr auto kGather = std::chrono::milliseconds(5);

int WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    p += n;
    left -= n;
  }
  return 0;
}

}  // namespace

LogRecorder::~LogRecorder() {
  Stop();
}

int LogRecorder::Start(const QString& path) {
  Stop();
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  error_ = 0;
  stopping_ = false;
  idle_ = false;
  busy_ = false;
  queued_separator_ = QString();
  separator_.clear();
  recording_ = true;
  ++generation_;
  writer_ = std::thread([this] { Run(); });
  return 0;
}

void LogRecorder::Stop() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  Finish();
}

void LogRecorder::Finish() {
  writer_.join();
  ::close(fd_);
  fd_ = -1;
  recording_ = false;
  std::vector<char>().swap(pending_);
}

void LogRecorder::Append(const TrafficLine& line) {
  if (!recording_) return;
  // The separator goes ahead only when it changes: it is the same for days.
  if (line.time_separator != queued_separator_ || queued_separator_.isNull()) {
    queued_separator_ = line.time_separator.isNull() ? QStringLiteral("") : line.time_separator;
    Queue(Entry{0, quint32(queued_separator_.size() * 2), kSeparator, false},
          reinterpret_cast<const char*>(queued_separator_.utf16()));
  }
  const qsizetype carried = std::min<qsizetype>(line.carry.size(), 3);
  const Entry entry{line.local_msecs, quint32(carried + line.bytes.size()),
                    line.tag == LogTag::Sent ? kSent : kReceived, line.hex,
                    quint8(int(line.encoding) | (carried << 2))};
  // The carry goes ahead of the bytes, as in the store; most lines have none.
  if (carried == 0) return Queue(entry, line.bytes.constData());
  Queue(entry, (line.carry.left(carried) + line.bytes).constData());
}

void LogRecorder::AppendSpacer() {
  if (recording_) Queue(Entry{0, 0, kSpacer, false}, nullptr);
}

void LogRecorder::Queue(Entry entry, const char* data) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return;
    const auto* header = reinterpret_cast<const char*>(&entry);
    pending_.insert(pending_.end(), header, header + sizeof entry);
    if (entry.size > 0) pending_.insert(pending_.end(), data, data + entry.size);
    wake = idle_;
    idle_ = false;
  }
  if (wake) wake_.notify_one();
}

void LogRecorder::Flush() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return error_ != 0 || (pending_.empty() && !busy_); });
}

void LogRecorder::Run() {
  // Swapped with the queue, so both keep their capacity.
  std::vector<char> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty() && !stopping_) {
      idle_ = true;
      drained_.notify_all();
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      idle_ = false;
      if (!stopping_) {
        lock.unlock();
        std::this_thread::sleep_for(kGather);
        lock.lock();
      }
    }
    if (pending_.empty()) break;
    batch.swap(pending_);
    busy_ = true;
    lock.unlock();
    WriteBatch(batch);
    batch.clear();
    lock.lock();
    busy_ = false;
    if (error_ != 0) break;
  }
  drained_.notify_all();
}

void LogRecorder::WriteBatch(const std::vector<char>& batch) {
  QByteArray bytes;
  int error = 0;
  const char* const end = batch.data() + batch.size();
  for (const char* at = batch.data(); at < end && error == 0;) {
    Entry entry;
    std::memcpy(&entry, at, sizeof entry);
    const char* data = at + sizeof entry;
    at = data + entry.size;
    if (entry.kind == kSeparator) {
      separator_ = QString(reinterpret_cast<const QChar*>(data), entry.size / 2);
      continue;
    }
    if (entry.kind == kSpacer) {
      render_.AppendSpacer(bytes);
    } else {
      const quint32 carried = entry.text >> 2;
      render_.Append(
          bytes,
          TrafficLine{entry.local_msecs, separator_,
                      entry.kind == kSent ? LogTag::Sent : LogTag::Received, entry.hex,
                      QByteArray::fromRawData(data + carried, entry.size - carried),
                      text::Encoding(entry.text & 3), QByteArray::fromRawData(data, carried)});
    }
    if (bytes.size() >= kWriteBytes || at >= end) {
      error = WriteAll(fd_, bytes);
      bytes.resize(0);
    }
  }
  if (error == 0 && !bytes.isEmpty()) error = WriteAll(fd_, bytes);
  if (error == 0) return;
  {
    std::lock_guard lock(mutex_);
    error_ = error;
    pending_.clear();
  }
  // Told in the GUI thread; dropped with this object if it is gone by then.
  // generation_ is only written before this thread started.
  QMetaObject::invokeMethod(
      this,
      [this, error, generation = generation_] {
        if (generation != generation_ || !writer_.joinable()) return;
        const QString path = path_;
        Finish();
        emit Failed(path, error);
      },
      Qt::QueuedConnection);
}
