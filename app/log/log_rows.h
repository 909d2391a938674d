// Rows each logged line takes at the current number of columns, summed per
// block of lines, so the line at a scroll position is found by a search.
#pragma once

#include <vector>

#include "app/log/log_notes.h"
#include "app/log/log_store.h"
#include "app/log/log_wrap.h"
#include "app/paging/block_index.h"

class LogRows {
 public:
  // `index_cap`: the blocks kept before they grow, lowered by tests.
  explicit LogRows(const LogStore& store, size_t index_cap = paging::kIndexCap)
      : store_(&store), block_first_row_(kBlock, index_cap) {}

  // Re-counts everything for the new width; appended lines are picked up by Sync.
  void SetColumns(int columns);
  // The new width with nothing counted yet, for counting a slice at a time.
  void Restart(int columns);
  int Columns() const { return columns_; }
  // Counts the lines appended to the store since the last call.
  void Sync();
  // As Sync, stopping after the line that reaches `lines` lines or `bytes`
  // bytes read; true once every line of the store is counted.
  bool SyncSome(qsizetype lines, qsizetype bytes);
  // Forgets all lines, for a cleared store.
  void Reset();
  // Rows under lines for their notes, null for none; counted at once, as a
  // line's text rows are kept apart from its notes'. The notes have noted
  // every line counted here, and go on noting first as the store grows.
  void SetNotes(const LogNotes* notes);

  qsizetype Lines() const { return lines_; }
  qint64 TotalRows() const { return total_; }
  qint64 RowsOf(qsizetype line) const { return TextRows(line) + NoteRows(line); }
  // The rows of the line's own text, above its notes.
  qint64 TextRows(qsizetype line) const { return RowsOf(store_->Shape(line)); }
  qint64 NoteRows(qsizetype line) const { return notes_ ? notes_->RowsOf(line) : 0; }
  qint64 NoteRowsBefore(qsizetype line) const { return notes_ ? notes_->RowsBefore(line) : 0; }
  qint64 FirstRow(qsizetype line) const;
  struct At {
    qsizetype line;
    qint64 row_in_line;
  };
  // The line showing `row`, for 0 <= row < TotalRows().
  At Find(qint64 row) const;
  // Memory held by the block index.
  size_t HeldBytes() const;

 private:
  static constexpr size_t kBlock = 64;
  // A block's first line is one where the notes know the rows before it.
  static_assert(qsizetype(kBlock) % LogNotes::kBlock == 0);
  qint64 RowsOf(const LineShape& shape) const;
  Cell PrefixEnd(quint16 separator, LogTag tag) const;

  const LogStore* store_;
  const LogNotes* notes_ = nullptr;
  int columns_ = 80;
  qsizetype lines_ = 0;
  qint64 total_ = 0;
  // The text's share of total_: notes are summed per block by LogNotes, so a
  // rewrap counts every line's text again but none of its notes.
  qint64 text_total_ = 0;
  // The text rows before a block's first line: its notes' are added as it is looked up.
  paging::BlockIndex<qint64> block_first_row_;
  // Stamp and tag are laid out once per separator and tag, not per line.
  mutable std::vector<Cell> prefix_end_;
  mutable std::vector<bool> prefix_known_;
};
