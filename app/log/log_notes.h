// Rows shown under a logged line in the view only: the store, saving,
// recording, finding and copying never see them. Without a noter the view
// keeps no notes and its rows are the store's.
//
// Notes cost memory that does not follow the log: their texts are kept for
// the newest lines and a few blocks looked at lately, and made again for
// others by noting anew from the noter's state saved before them.
#pragma once

#include <QString>
#include <limits>
#include <vector>

#include "app/log/log_store.h"
#include "app/notes/block_cache.h"
#include "app/notes/checkpoints.h"
#include "app/notes/noter_state.h"
#include "app/notes/row_blocks.h"

struct NoteRow {
  QString text;
  bool alarm = false;  // drawn in red
  bool operator==(const NoteRow&) const = default;
};

class LogNoter {
 public:
  virtual ~LogNoter() = default;
  // Called for each line in log order, and again in log order from a state
  // restored, for lines whose notes are made anew.
  virtual std::vector<NoteRow> Note(const LineShape& shape) = 0;
  // Whether a line may have notes or move on what is remembered, told from
  // its shape without its bytes (its size, tag and kind). A line not wanted
  // is neither noted nor passed, and its bytes are not read back.
  virtual bool Wants(const LineShape&) const { return true; }
  // As Note, for a line whose notes are not wanted: only what is remembered moves on.
  virtual void Pass(const LineShape& shape) { Note(shape); }
  // The log starts again from its first line.
  virtual void Restart() = 0;
  // What is remembered of the lines noted so far. A noter whose notes depend
  // on their line alone remembers nothing and keeps these two as they are.
  virtual notes::SavedState Save() const { return nullptr; }
  // Notes from here on as after the save that gave `state`; null as after Restart.
  virtual void Restore(const notes::SavedState& state) {
    if (!state) Restart();
  }
};

class LogNotes {
 public:
  // The view's rows count lines in blocks of the same size.
  static constexpr qsizetype kBlock = notes::RowBlocks::kLines;

  // `cap`: the block sums of rows, and the places to note from again, kept
  // before they thin out; lowered by tests.
  LogNotes(const LogStore& store, LogNoter& noter, size_t cap = paging::kIndexCap);

  // Notes the lines appended to the store since the last call.
  void Sync();
  // As Sync, stopping at the end of the block that reaches `lines` lines;
  // true once every line of the store is noted.
  bool SyncSome(qsizetype lines);
  qsizetype Noted() const { return seen_; }
  // Forgets all notes, for a cleared store.
  void Reset();
  qint64 RowsOf(qsizetype line) const;
  // The rows under the lines before `line`; cheap at a block's first line and at the end.
  qint64 RowsBefore(qsizetype line) const;
  // The notes of `line`, or null; valid until the next call.
  const std::vector<NoteRow>* Of(qsizetype line) const;
  // Memory held for notes, to show it stays small however long the log.
  size_t HeldBytes() const;

 private:
  // The notes of a block's lines, one entry a line noted so far.
  struct Block {
    std::vector<std::vector<NoteRow>> lines;
    size_t bytes = 0;
  };
  // Null for a block with no notes at all; else kept or made again.
  const Block* BlockOf(qsizetype block) const;
  Block Replay(qsizetype block) const;
  qint64 RowsIn(qsizetype block) const;
  std::vector<NoteRow> Note(const LineShape& shape) const;
  auto Wanted() const {
    return [this](const LineShape& shape) { return noter_.Wants(shape); };
  }
  void Keep(qsizetype line, std::vector<NoteRow> rows);

  const LogStore& store_;
  LogNoter& noter_;
  qsizetype seen_ = 0;
  notes::RowBlocks rows_;
  // Mutable, as replaying leaves a place to go on from.
  mutable notes::Checkpoints checkpoints_;
  mutable notes::BlockCache<Block> cache_;
};
