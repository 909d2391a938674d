// Rows shown under a logged line in the view only: the store, saving,
// recording, finding and copying never see them. Without a noter the view
// keeps no notes and its rows are the store's.
#pragma once

#include <QString>
#include <vector>

#include "app/log/log_store.h"

struct NoteRow {
  QString text;
  bool alarm = false;  // drawn in red
};

class LogNoter {
 public:
  virtual ~LogNoter() = default;
  // Called once for each line, in log order.
  virtual std::vector<NoteRow> Note(const LineShape& shape) = 0;
  // The log starts again from its first line.
  virtual void Restart() = 0;
};

class LogNotes {
 public:
  LogNotes(const LogStore& store, LogNoter& noter);

  // Notes the lines appended to the store since the last call.
  void Sync();
  // Forgets all notes, for a cleared store.
  void Reset();
  qint64 RowsOf(qsizetype line) const;
  // The notes of `line`, or null.
  const std::vector<NoteRow>* Of(qsizetype line) const;

 private:
  const LogStore& store_;
  LogNoter& noter_;
  qsizetype seen_ = 0;
  // Only noted lines are kept, in order, so the cost follows what is noted.
  std::vector<qsizetype> lines_;
  std::vector<std::vector<NoteRow>> notes_;
};
