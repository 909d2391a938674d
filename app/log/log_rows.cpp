#include "app/log/log_rows.h"

#include <algorithm>
#include <array>
#include <limits>

#include "app/log/log_render.h"

void LogRows::SetColumns(int columns) {
  Restart(columns);
  Sync();
}

void LogRows::Restart(int columns) {
  columns_ = std::max(1, columns);
  prefix_end_.clear();
  prefix_known_.clear();
  Reset();
}

void LogRows::Reset() {
  block_first_row_.Clear();
  lines_ = 0;
  total_ = 0;
  text_total_ = 0;
}

void LogRows::Sync() {
  SyncSome(std::numeric_limits<qsizetype>::max(), std::numeric_limits<qsizetype>::max());
}

bool LogRows::SyncSome(qsizetype lines, qsizetype bytes) {
  if (lines_ >= store_->Count()) return true;
  store_->VisitShapes(
      lines_,
      [&](const LineShape& shape) {
        if (block_first_row_.Due(size_t(lines_))) block_first_row_.Add(text_total_);
        text_total_ += RowsOf(shape);
        ++lines_;
        bytes -= shape.bytes.size();
        return --lines > 0 && bytes > 0;
      },
      LogStore::ShapeBytes::kForLayout);
  total_ = text_total_ + NoteRowsBefore(lines_);
  return lines_ >= store_->Count();
}

void LogRows::SetNotes(const LogNotes* notes) {
  notes_ = notes;
  total_ = text_total_ + NoteRowsBefore(lines_);
}

qint64 LogRows::FirstRow(qsizetype line) const {
  const auto block = block_first_row_.AtOrBefore(size_t(line));
  auto at = qsizetype(block.pos);
  // Asked before the visit: making notes again visits the store itself.
  qint64 row = block.value + NoteRowsBefore(line);
  if (at == line) return row;
  store_->VisitShapes(
      at,
      [&](const LineShape& shape) {
        row += RowsOf(shape);
        return ++at < line;
      },
      LogStore::ShapeBytes::kForLayout);
  return row;
}

LogRows::At LogRows::Find(qint64 row) const {
  if (block_first_row_.Empty()) return At{0, 0};
  // A block's first line is one where the notes know the rows before it at once.
  const auto block = block_first_row_.LastNotAfter(row, [this](qint64 key, const auto& first) {
    return key < first.value + NoteRowsBefore(qsizetype(first.pos));
  });
  At at{qsizetype(block.pos), row - block.value - NoteRowsBefore(qsizetype(block.pos))};
  // A thinned block is walked a finest block at a time, each one's notes asked
  // for before its visit: making notes again visits the store itself.
  for (;;) {
    const qsizetype first = at.line;
    const qsizetype end = std::min(first + qsizetype(kBlock), lines_);
    std::array<qint64, kBlock> notes{};
    for (qsizetype line = first; line < end; ++line) notes[size_t(line - first)] = NoteRows(line);
    bool found = false;
    store_->VisitShapes(
        first,
        [&](const LineShape& shape) {
          const qint64 rows = RowsOf(shape) + notes[size_t(at.line - first)];
          found = at.row_in_line < rows || at.line + 1 >= lines_;
          if (found) return false;
          at.row_in_line -= rows;
          return ++at.line < end;
        },
        LogStore::ShapeBytes::kForLayout);
    if (found || at.line == first) return at;
  }
}

size_t LogRows::HeldBytes() const {
  return block_first_row_.HeldBytes();
}

qint64 LogRows::RowsOf(const LineShape& shape) const {
  if (shape.spacer) return 1;
  if (shape.tag == LogTag::Event) {
    const QString stamp = RenderTimestamp(shape.local_msecs, store_->Separator(shape.separator));
    return LayOut(stamp + kEventTag + QString::fromUtf8(shape.bytes), columns_).row + 1;
  }
  const Cell prefix = PrefixEnd(shape.separator, shape.tag);
  if (shape.hex) return RowsOfHex(prefix, shape.size, columns_);
  if (shape.ByteWise()) return RowsOfText(prefix, shape.bytes, columns_);
  // Decoded text has wide characters and no fixed width per byte: laid out as drawn.
  const QString data = RenderData(shape.bytes, false, shape.encoding, shape.carry);
  Wrapper wrap(columns_, prefix);
  for (qsizetype i = 0; i < data.size(); ++i) wrap.Next(data, i);
  return wrap.Cursor().row + 1;
}

Cell LogRows::PrefixEnd(quint16 separator, LogTag tag) const {
  const size_t key = size_t{separator} * 2 + (tag == LogTag::Sent ? 1 : 0);
  if (key >= prefix_known_.size()) {
    prefix_known_.resize(key + 1, false);
    prefix_end_.resize(key + 1);
  }
  if (!prefix_known_[key]) {
    // Every stamp of a separator has the same shape: digits are one cell each.
    const QString prefix = RenderTimestamp(0, store_->Separator(separator)) +
                           (tag == LogTag::Sent ? kSentTag : kReceivedTag);
    prefix_end_[key] = LayOut(prefix, columns_);
    prefix_known_[key] = true;
  }
  return prefix_end_[key];
}
