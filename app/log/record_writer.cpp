#include "app/log/record_writer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

// Large enough to cost few calls in a flood, small enough that lines reach
// the file while later ones are still being rendered.
constexpr qsizetype kWriteBytes = 1 << 20;
// A woken writer lets lines gather this long, so a flood costs few wakes;
// far below the 100 ms in which a line must reach the file.
constexpr auto kGather = std::chrono::milliseconds(5);
// The answer of a wait or a write given up because the writer was told to end.
constexpr int kGaveUp = -1;

// A FIFO whose reader left must fail the write with EPIPE, not end the console.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

RecordWriter::RecordWriter(int fd, int bell, std::size_t bound)
    : fd_(fd), bell_(bell), bound_(bound) {}

RecordWriter::~RecordWriter() {
  ::close(bell_);
}

void RecordWriter::OnFailure(std::function<void(int error)> report) {
  std::lock_guard lock(mutex_);
  report_ = std::move(report);
}

void RecordWriter::Disown() {
  std::lock_guard lock(mutex_);
  report_ = nullptr;
}

RecordWriter::Queued RecordWriter::Queue(const Entry& entry, const char* data) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || Ending()) return Queued::Ended;
    if (pending_.size() + writing_ + sizeof entry + entry.size > bound_) return Queued::Full;
    const auto* header = reinterpret_cast<const char*>(&entry);
    pending_.insert(pending_.end(), header, header + sizeof entry);
    if (entry.size > 0) pending_.insert(pending_.end(), data, data + entry.size);
    wake = idle_;
    idle_ = false;
  }
  if (wake) Ring();
  return Queued::Yes;
}

void RecordWriter::Stop() {
  stopping_.store(true);
  Ring();
}

void RecordWriter::Abandon() {
  abandoned_.store(true);
  Ring();
}

bool RecordWriter::WaitEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

void RecordWriter::WaitEnded() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_; });
}

void RecordWriter::Flush() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_ || (pending_.empty() && !busy_); });
}

void RecordWriter::Ring() {
  const eventfd_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(bell_, &one, sizeof one);
}

void RecordWriter::WaitForBell() {
  pollfd bell{bell_, POLLIN, 0};
  while (::poll(&bell, 1, -1) < 0 && errno == EINTR) {
  }
  eventfd_t count;
  [[maybe_unused]] const ssize_t n = ::read(bell_, &count, sizeof count);
}

int RecordWriter::WaitWritable() {
  for (;;) {
    // Told to end, it waits no more: what the file does not take now is dropped.
    if (Ending()) return kGaveUp;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {bell_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (fds[1].revents != 0) {
      eventfd_t count;
      [[maybe_unused]] const ssize_t n = ::read(bell_, &count, sizeof count);
    }
    if (fds[0].revents != 0) return 0;  // writable, or the write says why not
  }
}

void RecordWriter::Run() {
  BlockSigpipe();
  // Swapped with the queue, so both keep their capacity.
  std::vector<char> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty() && !Ending()) {
      idle_ = true;
      changed_.notify_all();
      lock.unlock();
      WaitForBell();
      if (!Ending()) std::this_thread::sleep_for(kGather);
      lock.lock();
      idle_ = false;
      continue;
    }
    if (abandoned_.load() || pending_.empty()) break;
    batch.swap(pending_);
    writing_ = batch.size();
    busy_ = true;
    lock.unlock();
    const int error = WriteBatch(batch);
    batch.clear();
    lock.lock();
    busy_ = false;
    writing_ = 0;
    if (error == kGaveUp) break;
    if (error != 0) {
      if (report_) report_(error);
      break;
    }
  }
  pending_.clear();
  // Closed here, never in the GUI thread: closing a tty may wait for its output.
  ::close(fd_);
  ended_ = true;
  changed_.notify_all();
}

int RecordWriter::WriteBatch(const std::vector<char>& batch) {
  QByteArray bytes;
  const char* const end = batch.data() + batch.size();
  for (const char* at = batch.data(); at < end;) {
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
      const LogTag tag = entry.kind == kEvent  ? LogTag::Event
                         : entry.kind == kSent ? LogTag::Sent
                                               : LogTag::Received;
      render_.Append(
          bytes,
          TrafficLine{entry.local_msecs, separator_, tag, entry.hex,
                      QByteArray::fromRawData(data + carried, entry.size - carried),
                      text::Encoding(entry.text & 3), QByteArray::fromRawData(data, carried)});
    }
    if (bytes.size() >= kWriteBytes) {
      if (const int error = WriteAll(bytes.constData(), bytes.size())) return error;
      bytes.resize(0);
    }
  }
  return bytes.isEmpty() ? 0 : WriteAll(bytes.constData(), bytes.size());
}

int RecordWriter::WriteAll(const char* p, qsizetype left) {
  while (left > 0) {
    if (before_write_) before_write_();
    if (abandoned_.load()) return kGaveUp;
    const ssize_t n = ::write(fd_, p, size_t(left));
    if (n > 0) {
      lines_.fetch_add(std::count(p, p + n, '\n'));
      p += n;
      left -= n;
    } else if (n < 0 && errno == EAGAIN) {
      if (const int error = WaitWritable()) return error;
    } else if (n < 0 && errno != EINTR) {
      return errno;
    } else if (n == 0) {
      return ENOSPC;
    }
  }
  return 0;
}
