// Appends every logged line to a file as it is logged. The GUI thread only
// copies the line's bytes into a queue; a writer thread renders them and
// hands them to the kernel with write(2) within milliseconds, so a console
// that is killed loses at most the line being written.
//
// Nothing the file does can hold the GUI thread: it is opened non-blocking,
// the queue has a bound, and stopping waits for the writer only briefly,
// leaving one that cannot end at once to end on its own.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <thread>

#include "app/log/log_pane.h"

class RecordWriter;

class LogRecorder : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kDefaultQueueBound = std::size_t(64) << 20;

  LogRecorder() = default;
  ~LogRecorder() override;

  // From the next recording on: the bytes of lines that may wait for the file.
  void SetQueueBound(std::size_t bytes) { bound_ = bytes; }
  std::size_t QueueBound() const { return bound_; }
  // Opens `path` for appending, creating it; 0 or the errno of the failure.
  int Start(const QString& path);
  // Writes what is queued as far as the file takes it now, then closes it.
  void Stop();
  bool Recording() const { return writer_ != nullptr; }
  const QString& Path() const { return path_; }

  void Append(const TrafficLine& line);
  void AppendSpacer();
  // Waits until every line queued so far is in the file or the recording ended.
  void Flush();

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
  // Ends this recording for the recorder; returns the lines that reached the file.
  qint64 Release();

  std::size_t bound_ = kDefaultQueueBound;
  QString path_;
  std::shared_ptr<RecordWriter> writer_;
  std::thread thread_;
  QString queued_separator_;
  // Tells a failure report from an earlier recording apart.
  unsigned generation_ = 0;
};
