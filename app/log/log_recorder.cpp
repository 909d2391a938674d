#include "app/log/log_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace {

// Large enough to cost few calls in a flood, small enough that lines reach
// the file while later ones are still being rendered.
constexpr qsizetype kWriteBytes = 1 << 20;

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
  pending_.clear();
}

void LogRecorder::Append(const TrafficLine& line) {
  Queue(Item{line, false});
}

void LogRecorder::AppendSpacer() {
  Queue(Item{TrafficLine{}, true});
}

void LogRecorder::Queue(Item item) {
  if (!recording_) return;
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return;
    was_empty = pending_.empty();
    pending_.push_back(std::move(item));
  }
  // The writer takes everything queued when it wakes: one wake per batch.
  if (was_empty) wake_.notify_one();
}

void LogRecorder::Flush() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return error_ != 0 || (pending_.empty() && !busy_); });
}

void LogRecorder::Run() {
  std::vector<Item> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) break;
    batch.swap(pending_);
    busy_ = true;
    lock.unlock();
    WriteBatch(batch);
    batch.clear();
    lock.lock();
    busy_ = false;
    drained_.notify_all();
    if (error_ != 0) break;
  }
}

void LogRecorder::WriteBatch(const std::vector<Item>& batch) {
  QByteArray bytes;
  int error = 0;
  for (size_t i = 0; i < batch.size() && error == 0; ++i) {
    if (batch[i].spacer) {
      render_.AppendSpacer(bytes);
    } else {
      render_.Append(bytes, batch[i].line);
    }
    if (bytes.size() >= kWriteBytes || i + 1 == batch.size()) {
      error = WriteAll(fd_, bytes);
      bytes.clear();
    }
  }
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
