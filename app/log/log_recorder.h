// Appends every logged line to a file as it is logged. The GUI thread only
// copies the line's bytes into a queue; a writer thread renders them and
// hands them to the kernel with write(2) within milliseconds, so a console
// that is killed loses at most the line being written.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/log/log_file_line.h"
#include "app/log/log_pane.h"

class LogRecorder : public QObject {
  Q_OBJECT

 public:
  LogRecorder() = default;
  ~LogRecorder() override;

  // Opens `path` for appending, creating it; 0 or the errno of the failure.
  int Start(const QString& path);
  // Writes what is queued, then closes the file.
  void Stop();
  bool Recording() const { return recording_; }
  const QString& Path() const { return path_; }

  void Append(const TrafficLine& line);
  void AppendSpacer();
  // Waits until every line queued so far is in the file or the recording failed.
  void Flush();

 signals:
  // The file could not be written; recording has stopped. In the GUI thread.
  void Failed(const QString& path, int error);

 private:
  enum Kind : quint8 { kReceived, kSent, kSpacer, kSeparator };
  // Precedes each entry of the queue; `size` bytes follow.
  struct Entry {
    qint64 local_msecs;
    quint32 size;
    Kind kind;
    bool hex;
    // As the store keeps it: the encoding, above it the count of carried bytes.
    quint8 text = 0;
  };
  void Queue(Entry entry, const char* data);
  void Run();
  void WriteBatch(const std::vector<char>& batch);
  void Finish();

  // Writer thread only:
  FileLineRenderer render_;
  QString separator_;
  QString path_;
  bool recording_ = false;    // GUI thread only
  QString queued_separator_;  // GUI thread only
  int fd_ = -1;
  // Tells a failure report from an earlier recording apart.
  unsigned generation_ = 0;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  // Guarded by mutex_:
  std::vector<char> pending_;
  bool idle_ = false;  // the writer waits for a wake
  bool busy_ = false;
  bool stopping_ = false;
  int error_ = 0;
};
