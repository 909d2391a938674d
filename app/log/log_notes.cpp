/*
 * Asks the noter about each stored line once, in order, and keeps the rows of those lines that got
 * some.
 */
#include "app/log/log_notes.h"

#include <algorithm>

LogNotes::LogNotes(const LogStore& store, LogNoter& noter) : store_(store), noter_(noter) {
  noter_.Restart();
}

void LogNotes::Sync() {
  if (seen_ >= store_.Count()) return;
  store_.VisitShapes(seen_, [this](const LineShape& shape) {
    std::vector<NoteRow> rows = noter_.Note(shape);
    if (!rows.empty()) {
      // Ascending, which the binary search in Of needs; notes_ grows in step.
      lines_.push_back(seen_);
      notes_.push_back(std::move(rows));
    }
    ++seen_;
    return true;
  });
}

void LogNotes::Reset() {
  seen_ = 0;
  lines_.clear();
  notes_.clear();
  noter_.Restart();
}

const std::vector<NoteRow>* LogNotes::Of(qsizetype line) const {
  const auto it = std::lower_bound(lines_.begin(), lines_.end(), line);
  if (it == lines_.end() || *it != line) return nullptr;
  // Good until the next Sync or Reset, which may move or drop the rows.
  return &notes_[size_t(it - lines_.begin())];
}

qint64 LogNotes::RowsOf(qsizetype line) const {
  const std::vector<NoteRow>* rows = Of(line);
  return rows ? qint64(rows->size()) : 0;
}
