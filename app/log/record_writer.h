// What a recording's writer thread shares with the recorder: the queue of
// lines, the file and the flags that end it. Both hold it through a
// shared_ptr, so a writer that is given up on while a write(2) does not
// return can outlive the recorder; it closes the file when it ends.
//
// The file is non-blocking: where it takes no more (a FIFO nobody reads), the
// writer waits in poll(2) on it and on a bell the recorder rings to end it,
// so the GUI thread never waits for the file.
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "app/log/log_file_line.h"

class RecordWriter {
 public:
  enum Kind : quint8 { kReceived, kSent, kSpacer, kSeparator, kEvent };
  // Precedes each entry of the queue; `size` bytes follow.
  struct Entry {
    qint64 local_msecs;
    quint32 size;
    Kind kind;
    bool hex;
    // As the store keeps it: the encoding, above it the count of carried
    // bytes, which lead the data.
    quint8 text = 0;
  };
  enum class Queued { Yes, Full, Ended };

  // Takes `fd`, open for writing with O_NONBLOCK, which Run closes, and
  // `bell`, a non-blocking eventfd. `bound`: the bytes that may wait for the
  // file, those being written included.
  RecordWriter(int fd, int bell, std::size_t bound);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // The writer thread's body.
  void Run();

  // Called from the writer thread, under the queue's lock, when a write fails.
  void OnFailure(std::function<void(int error)> report);
  // No report from now on; returns once none is under way.
  void Disown();

  Queued Queue(const Entry& entry, const char* data);
  // Ends once what is queued is written as far as the file takes it without waiting.
  void Stop();
  // Ends at the next chance, dropping what is queued.
  void Abandon();
  bool WaitEnded(std::chrono::milliseconds timeout);
  // Without a bound: only for a writer whose file takes every write in bounded time.
  void WaitEnded();
  // Waits until every line queued so far is in the file, or the writer ended.
  void Flush();
  std::size_t Bound() const { return bound_; }
  // Whole lines that reached the file.
  qint64 Lines() const { return lines_.load(); }
  // For tests, a file slow to take lines: runs in the writer thread before
  // each write(2). Set before Run.
  void BeforeEachWrite(std::function<void()> hook) { before_write_ = std::move(hook); }

 private:
  int WriteBatch(const std::vector<char>& batch);
  int WriteAll(const char* p, qsizetype left);
  int WaitWritable();
  void WaitForBell();
  void Ring();
  bool Ending() const { return stopping_.load() || abandoned_.load(); }

  // Writer thread only:
  FileLineRenderer render_;
  QString separator_;
  std::function<void()> before_write_;

  const int fd_;
  const int bell_;  // an eventfd
  const std::size_t bound_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<qint64> lines_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  std::vector<char> pending_;
  std::size_t writing_ = 0;  // bytes of the batch being written
  bool idle_ = false;        // the writer waits for the bell
  bool busy_ = false;
  bool ended_ = false;
  std::function<void(int)> report_;
};
