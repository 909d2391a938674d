#include "app/log/log_notes.h"

#include <algorithm>

namespace {

// Room for blocks looked at lately, beside the newest two, which always stay.
constexpr size_t kCachedBytes = size_t{2} << 20;
// A string's shared header and its allocation's own.
constexpr size_t kStringOverhead = 32;

size_t BytesOf(const std::vector<NoteRow>& rows) {
  size_t n = sizeof rows + rows.capacity() * sizeof(NoteRow);
  for (const NoteRow& r : rows) {
    if (!r.text.isNull()) n += kStringOverhead + size_t(r.text.capacity()) * sizeof(QChar);
  }
  return n;
}

}  // namespace

LogNotes::LogNotes(const LogStore& store, LogNoter& noter, size_t cap)
    : store_(store),
      noter_(noter),
      rows_(cap),
      checkpoints_(std::min(cap, notes::Checkpoints::kCap)),
      cache_(kCachedBytes) {
  noter_.Restart();
}

void LogNotes::Sync() {
  SyncSome(std::numeric_limits<qsizetype>::max());
}

bool LogNotes::SyncSome(qsizetype lines) {
  const qsizetype count = store_.Count();
  if (seen_ >= count) return true;
  // Texts are kept for the last two blocks only, and for the one being
  // filled, which must stay whole; the lines before are only counted. A
  // slice that stops short of the store's end stops at a block's end, so the
  // next one never starts within a block that was not kept.
  const qsizetype tail = std::max<qsizetype>(0, (count - 1) / kBlock - 1);
  const qsizetype filling = seen_ % kBlock == 0 ? -1 : seen_ / kBlock;
  cache_.PinFrom(tail);
  store_.VisitWantedShapes(
      seen_,
      [&](const LineShape& shape) {
        if (checkpoints_.Offered(seen_)) checkpoints_.Offer(seen_, noter_.Save());
        std::vector<NoteRow> rows = Note(shape);
        rows_.Add(qint64(rows.size()));
        const qsizetype block = seen_ / kBlock;
        if (block >= tail || block == filling) Keep(block, std::move(rows));
        ++seen_;
        if (lines > 0) --lines;
        return lines > 0 || seen_ % kBlock != 0;
      },
      Wanted());
  return seen_ >= count;
}

void LogNotes::Keep(qsizetype block, std::vector<NoteRow> rows) {
  Block* kept = cache_.Find(block);
  if (!kept) kept = &cache_.Put(block, Block{}, 0);
  kept->bytes += BytesOf(rows);
  kept->lines.push_back(std::move(rows));
  cache_.Resize(block, kept->bytes);
}

void LogNotes::Reset() {
  seen_ = 0;
  rows_.Clear();
  checkpoints_.Clear();
  cache_.Clear();
  noter_.Restart();
}

std::vector<NoteRow> LogNotes::Note(const LineShape& shape) const {
  return noter_.Wants(shape) ? noter_.Note(shape) : std::vector<NoteRow>{};
}

const LogNotes::Block* LogNotes::BlockOf(qsizetype block) const {
  if (rows_.In(block) == 0) return nullptr;
  if (const Block* kept = cache_.Find(block)) return kept;
  Block made = Replay(block);
  const size_t bytes = made.bytes;
  return &cache_.Put(block, std::move(made), bytes);
}

LogNotes::Block LogNotes::Replay(qsizetype block) const {
  const qsizetype first = block * kBlock;
  const qsizetype end = std::min(first + kBlock, seen_);
  const notes::Checkpoints::Start start = checkpoints_.Before(first);
  // The noter goes on noting new lines afterwards, from where it is now.
  const notes::SavedState live = noter_.Save();
  noter_.Restore(start.state);
  Block made;
  made.lines.reserve(size_t(end - first));
  qsizetype line = start.line;
  store_.VisitWantedShapes(
      line,
      [&](const LineShape& shape) {
        if (line < first) {
          if (noter_.Wants(shape)) noter_.Pass(shape);
        } else {
          made.lines.push_back(Note(shape));
          made.bytes += BytesOf(made.lines.back());
        }
        return ++line < end;
      },
      Wanted());
  // A line per line asked for, even were the store to end early.
  made.lines.resize(size_t(end - first));
  // Scrolling on, the next block starts here rather than at a checkpoint.
  checkpoints_.Leave(end, noter_.Save());
  noter_.Restore(live);
  return made;
}

qint64 LogNotes::RowsOf(qsizetype line) const {
  if (line < 0 || line >= seen_) return 0;
  const Block* block = BlockOf(line / kBlock);
  return block ? qint64(block->lines[size_t(line % kBlock)].size()) : 0;
}

qint64 LogNotes::RowsBefore(qsizetype line) const {
  if (line >= seen_) return rows_.Total();
  if (line <= 0) return 0;
  const qsizetype index = line / kBlock;
  const notes::RowBlocks::Known known = rows_.AtOrBefore(index);
  qint64 rows = known.before;
  // Where the sums thinned out, the blocks since the last one kept are counted.
  for (qsizetype b = qsizetype(known.block); b < index; ++b) rows += RowsIn(b);
  const Block* block = line % kBlock == 0 ? nullptr : BlockOf(index);
  if (!block) return rows;
  for (qsizetype at = index * kBlock; at < line; ++at) {
    rows += qint64(block->lines[size_t(at % kBlock)].size());
  }
  return rows;
}

qint64 LogNotes::RowsIn(qsizetype block) const {
  const Block* notes = BlockOf(block);
  qint64 rows = 0;
  if (notes) {
    for (const std::vector<NoteRow>& line : notes->lines) rows += qint64(line.size());
  }
  return rows;
}

const std::vector<NoteRow>* LogNotes::Of(qsizetype line) const {
  if (line < 0 || line >= seen_) return nullptr;
  const Block* block = BlockOf(line / kBlock);
  if (!block) return nullptr;
  const std::vector<NoteRow>& rows = block->lines[size_t(line % kBlock)];
  return rows.empty() ? nullptr : &rows;
}

size_t LogNotes::HeldBytes() const {
  return rows_.HeldBytes() + checkpoints_.HeldBytes() + cache_.HeldBytes();
}
