// Appends every logged line to a file as it is logged. The GUI thread only
// copies the line's bytes into a queue; a writer thread renders them and
// hands them to the kernel with write(2) within milliseconds, so a console
// that is killed loses at most the line being written.
//
// Nothing the file does can hold the GUI thread: it is opened non-blocking,
// the queue has a bound, and stopping never waits for a writer that may be
// held up. A regular file (or a block device) takes every write in bounded
// time, so its writer goes on after a stop until every queued line is in
// it; a file that can hold a write up for ever (a FIFO, a socket, a tty)
// gets what it takes at once and the rest is dropped.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/log/log_pane.h"

class RecordWriter;

class LogRecorder : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kDefaultQueueBound = std::size_t(64) << 20;

  LogRecorder() = default;
  // Waits for the lines still queued for a regular file: the program is ending.
  ~LogRecorder() override;

  // From the next recording on: the bytes of lines that may wait for the file.
  void SetQueueBound(std::size_t bytes) { bound_ = bytes; }
  std::size_t QueueBound() const { return bound_; }
  // Opens `path` for appending, creating it; 0 or the errno of the failure.
  int Start(const QString& path);
  // Returns at once. A regular file still gets every queued line, from the
  // writer on its own; a file that can hold writes up gets what it takes now.
  void Stop();
  bool Recording() const { return writer_ != nullptr; }
  const QString& Path() const { return path_; }

  void Append(const TrafficLine& line);
  void AppendSpacer();
  // Waits until every line queued so far is in the file or the recording ended.
  void Flush();
  // For tests, a file slow to take lines: from the next recording on, runs in
  // the writer thread before each write(2).
  void SetBeforeEachWrite(std::function<void()> hook) { before_write_ = std::move(hook); }

  // The user's reason for `error` on `path`: the system's text, but where
  // that would puzzle.
  static QString Reason(const QString& path, int error);

 signals:
  // The file could not be written; recording has stopped. In the GUI thread.
  void Failed(const QString& path, int error);
  // The file took lines so much more slowly than they came that `bound`
  // bytes waited; recording has stopped after `lines` whole lines reached
  // it. In the GUI thread.
  void FellBehind(const QString& path, qint64 lines, qint64 bound);

 private:
  // `text` as the writer's entry keeps it (the encoding, the carried count).
  void Queue(quint8 kind, qint64 local_msecs, bool hex, const char* data, quint32 size,
             quint8 text = 0);
  // Ends this recording for the recorder, giving the writer `wait` to end;
  // returns the lines that reached the file by then.
  qint64 Release(std::chrono::milliseconds wait);
  // Joins the writers of earlier recordings that have ended.
  void Reap();

  // A writer left to write out a regular file's queue after its stop.
  struct Draining {
    std::shared_ptr<RecordWriter> writer;
    std::thread thread;
  };

  std::size_t bound_ = kDefaultQueueBound;
  QString path_;
  std::shared_ptr<RecordWriter> writer_;
  std::thread thread_;
  // The file of this recording takes every write in bounded time.
  bool drains_ = false;
  std::vector<Draining> draining_;
  std::function<void()> before_write_;
  QString queued_separator_;
  // Tells a failure report from an earlier recording apart.
  unsigned generation_ = 0;
};
