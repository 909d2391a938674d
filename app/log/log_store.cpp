#include "app/log/log_store.h"

#include <algorithm>
#include <cstring>

#include "app/log/log_render.h"

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr size_t kBlock = 64;

}  // namespace

void LogStore::Append(const TrafficLine& line) {
  quint8 flags = 0;
  if (line.tag == LogTag::Sent) flags |= kSent;
  if (line.tag == LogTag::Event) flags |= kEvent;
  if (line.hex) flags |= kHex;
  // The carry is kept before the line's bytes, so they stay exactly as they came.
  const QByteArray carry = line.carry.left(3);
  const auto text = quint8(int(line.encoding) | (carry.size() << 2));
  Push(Record{Keep(carry, line.bytes), line.local_msecs,
              static_cast<quint32>(carry.size() + line.bytes.size()), Intern(line.time_separator),
              flags, text});
}

void LogStore::AppendSpacer() {
  if (record_count_ > 0) {
    Record& last = At(record_count_ - 1);
    if (!(last.flags & (kSpacerAfter | kSpacerOnly))) {
      last.flags |= kSpacerAfter;
      ++line_count_;
      return;
    }
  }
  // No line to hang it on: a record of its own keeps the count right.
  Push(Record{nullptr, 0, 0, 0, kSpacerOnly, 0});
}

void LogStore::Push(const Record& r) {
  if (record_count_ % kBlock == 0) block_first_line_.push_back(line_count_);
  if (record_count_ % kRecordBlock == 0) {
    records_.push_back(std::make_unique_for_overwrite<Record[]>(kRecordBlock));
  }
  At(record_count_++) = r;
  ++line_count_;
}

void LogStore::Clear() {
  // Swapping with empties is what actually releases the capacity.
  std::vector<std::unique_ptr<char[]>>().swap(chunks_);
  std::vector<std::unique_ptr<char[]>>().swap(big_);
  std::vector<std::unique_ptr<Record[]>>().swap(records_);
  record_count_ = 0;
  std::vector<qsizetype>().swap(block_first_line_);
  chunk_used_ = big_bytes_ = 0;
  line_count_ = 0;
}

QString LogStore::Line(qsizetype i) const {
  const Located at = Locate(i);
  if (at.spacer) return QStringLiteral(" ");
  const LineShape s = ShapeOf(At(at.record), false);
  const QString head = RenderTimestamp(s.local_msecs, separators_[s.separator]) + TagText(s.tag);
  if (s.tag == LogTag::Event) return head + QString::fromUtf8(s.bytes.data(), s.bytes.size());
  return head + RenderData(s.bytes, s.hex, s.encoding, s.carry);
}

LineShape LogStore::Shape(qsizetype i) const {
  const Located at = Locate(i);
  return ShapeOf(At(at.record), at.spacer);
}

LineShape LogStore::ShapeOf(const Record& r, bool spacer) {
  if (spacer || (r.flags & kSpacerOnly)) {
    return LineShape{true, 0, LogTag::Received, false, {}, 0};
  }
  const qsizetype carried = r.text >> 2;
  return LineShape{false,
                   r.separator,
                   TagOf(r),
                   bool(r.flags & kHex),
                   QByteArrayView(r.bytes + carried, static_cast<qsizetype>(r.size) - carried),
                   r.local_msecs,
                   text::Encoding(r.text & 3),
                   QByteArrayView(r.bytes, carried)};
}

size_t LogStore::HeldBytes() const {
  return chunks_.size() * kChunkBytes + chunks_.capacity() * sizeof(chunks_[0]) + big_bytes_ +
         big_.capacity() * sizeof(big_[0]) + records_.size() * kRecordBlock * sizeof(Record) +
         records_.capacity() * sizeof(records_[0]) +
         block_first_line_.capacity() * sizeof(qsizetype);
}

const char* LogStore::Keep(const QByteArray& carry, const QByteArray& bytes) {
  const size_t n = static_cast<size_t>(carry.size() + bytes.size());
  if (n == 0) return nullptr;
  char* at;
  if (n > kChunkBytes / 4) {
    // A block of its own, so the current chunk's tail isn't wasted on it.
    big_.push_back(std::make_unique_for_overwrite<char[]>(n));
    big_bytes_ += n;
    at = big_.back().get();
  } else {
    if (chunks_.empty() || kChunkBytes - chunk_used_ < n) {
      // Uninitialised, so pages become resident only as lines fill them.
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
      chunk_used_ = 0;
    }
    at = chunks_.back().get() + chunk_used_;
    chunk_used_ += n;
  }
  std::memcpy(at, carry.constData(), size_t(carry.size()));
  std::memcpy(at + carry.size(), bytes.constData(), size_t(bytes.size()));
  return at;
}

quint16 LogStore::Intern(const QString& separator) {
  const auto found = std::find(separators_.begin(), separators_.end(), separator);
  if (found != separators_.end()) return static_cast<quint16>(found - separators_.begin());
  // Kept across Clear: it is tiny. A locale has one separator at a time, so
  // running out of indices would take 65,536 changes of it; the last one then sticks.
  if (separators_.size() > 0xFFFF) return 0xFFFF;
  separators_.push_back(separator);
  return static_cast<quint16>(separators_.size() - 1);
}

LogTag LogStore::TagOf(const Record& r) {
  if (r.flags & kEvent) return LogTag::Event;
  return (r.flags & kSent) ? LogTag::Sent : LogTag::Received;
}

int LogStore::LinesOf(const Record& r) {
  return (r.flags & kSpacerAfter) ? 2 : 1;
}

LogStore::Located LogStore::Locate(qsizetype i) const {
  const auto block = std::upper_bound(block_first_line_.begin(), block_first_line_.end(), i) - 1;
  qsizetype line = *block;
  size_t r = static_cast<size_t>(block - block_first_line_.begin()) * kBlock;
  while (line + LinesOf(At(r)) <= i) line += LinesOf(At(r++));
  return Located{r, (At(r).flags & kSpacerOnly) || i > line};
}
