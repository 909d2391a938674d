// Appends every logged line to a file as it is logged. The GUI thread only
// queues the line; a writer thread renders it and hands it to the kernel at
// once with write(2), so a console that is killed loses at most the line
// being written.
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
  struct Item {
    TrafficLine line;
    bool spacer;
  };
  void Queue(Item item);
  void Run();
  void WriteBatch(const std::vector<Item>& batch);
  void Finish();

  FileLineRenderer render_;  // writer thread only
  QString path_;
  bool recording_ = false;  // GUI thread only
  int fd_ = -1;
  // Tells a failure report from an earlier recording apart.
  unsigned generation_ = 0;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  // Guarded by mutex_:
  std::vector<Item> pending_;
  bool busy_ = false;
  bool stopping_ = false;
  int error_ = 0;
};
