#include "app/log/log_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/log/log_render.h"
#include "app/paging/resident.h"

namespace {

constexpr size_t kChunkBits = 20;
constexpr size_t kChunkBytes = size_t{1} << kChunkBits;
constexpr size_t kMark = 64;
constexpr size_t kPageRecords = 8192;
// Read back: enough for a reader walking the log and one looking elsewhere.
constexpr size_t kCachedChunks = 4;
constexpr size_t kCachedPages = 4;
// Paging starts this close to the bound, leaving room for reading back and
// saving, and takes the process a few MiB further under it: a round short
// enough not to hold up the event loop.
constexpr size_t kHeadroom = size_t{16} << 20;
constexpr size_t kSlack = size_t{19} << 20;

std::atomic<bool> memory_fs_told{false};

}  // namespace

LogStore::LogStore(size_t index_cap)
    : marks_(kMark, index_cap),
      chunk_cache_(kChunkBytes, kCachedChunks),
      page_cache_(kPageRecords * sizeof(Record), kCachedPages) {}

LogStore::~LogStore() = default;
LogStore::LogStore(LogStore&&) noexcept = default;

void LogStore::Append(const TrafficLine& line) {
  quint8 flags = 0;
  if (line.tag == LogTag::Sent) flags |= kSent;
  if (line.tag == LogTag::Event) flags |= kEvent;
  if (line.hex) flags |= kHex;
  // The carry is kept before the line's bytes, so they stay exactly as they came.
  const QByteArray carry = line.carry.left(3);
  const auto text = quint8(int(line.encoding) | (carry.size() << 2));
  const quint64 size = quint64(carry.size()) + quint64(line.bytes.size());
  Keep(carry, line.bytes);
  Push(Entry{size, 0, flags, text}, line.local_msecs, Intern(line.time_separator));
  MaybePageOut();
}

void LogStore::AppendSpacer() {
  if (record_count_ > 0) {
    Record& last = LastRecord();
    const quint32 flags = (last.packed >> kSizeBits) & kFlagMask;
    if (!(flags & (kSpacerAfter | kSpacerOnly))) {
      last.packed |= quint32(kSpacerAfter) << kSizeBits;
      ++line_count_;
      return;
    }
  }
  // No line to hang it on: a record of its own keeps the count right.
  Push(Entry{0, 0, kSpacerOnly, 0}, std::numeric_limits<qint64>::min(), 0);
  MaybePageOut();
}

void LogStore::Push(const Entry& e, qint64 msecs, quint16 separator) {
  Record r{0, quint32(std::min<quint64>(e.size, kBigSize)) | quint32(e.flags) << kSizeBits |
                  quint32(e.text) << (kSizeBits + kFlagBits)};
  if (e.size >= kBigSize) big_sizes_.emplace_back(record_count_, e.size);
  // A spacer's time and separator are never read: it fits any run.
  if (msecs != std::numeric_limits<qint64>::min()) {
    const qint64 delta = runs_.empty() ? 0 : msecs - runs_.back().base_msecs;
    if (runs_.empty() || runs_.back().separator != separator ||
        delta < std::numeric_limits<qint32>::min() || delta > std::numeric_limits<qint32>::max()) {
      runs_.push_back(Run{record_count_, msecs, separator});
    } else {
      r.msecs = qint32(delta);
    }
  } else if (runs_.empty()) {
    runs_.push_back(Run{record_count_, 0, 0});
  }
  if (marks_.Due(record_count_)) marks_.Add(Mark{line_count_, byte_count_ - e.size});
  if (record_count_ % kPageRecords == 0) {
    record_pages_.push_back(Piece{paging::MappedBytes(kPageRecords * sizeof(Record)), 0});
  }
  reinterpret_cast<Record*>(record_pages_.back().mem.data())[record_count_ % kPageRecords] = r;
  ++record_count_;
  ++line_count_;
}

LogStore::Record& LogStore::LastRecord() {
  // The page being filled is never paged out.
  return reinterpret_cast<Record*>(
      record_pages_.back().mem.data())[(record_count_ - 1) % kPageRecords];
}

void LogStore::Keep(const QByteArray& carry, const QByteArray& bytes) {
  Put(carry.constData(), size_t(carry.size()));
  Put(bytes.constData(), size_t(bytes.size()));
}

void LogStore::Put(const char* data, size_t n) {
  while (n > 0) {
    const size_t in_chunk = size_t(byte_count_ & (kChunkBytes - 1));
    // Uninitialised, so pages become resident only as lines fill them.
    if (in_chunk == 0) chunks_.push_back(Piece{paging::MappedBytes(kChunkBytes), 0});
    const size_t take = std::min(n, kChunkBytes - in_chunk);
    std::memcpy(chunks_.back().mem.data() + in_chunk, data, take);
    byte_count_ += take;
    data += take;
    n -= take;
  }
}

void LogStore::Clear() {
  // Closing the file gives its space back; a new one is made when needed.
  writer_.reset();
  writing_bytes_ = 0;
  // Swapping with empties is what actually releases the capacity.
  std::vector<Piece>().swap(chunks_);
  std::vector<Piece>().swap(record_pages_);
  std::vector<Run>().swap(runs_);
  std::vector<std::pair<size_t, quint64>>().swap(big_sizes_);
  marks_.Clear();
  std::vector<char>().swap(scratch_);
  chunk_cache_.Clear();
  page_cache_.Clear();
  chunks_out_ = pages_out_ = 0;
  pages_out_offset_ = 0;
  located_ = Located{};
  checked_at_bytes_ = 0;
  checked_at_record_ = 0;
  byte_count_ = 0;
  record_count_ = 0;
  line_count_ = 0;
}

QString LogStore::Line(qsizetype i) const {
  if (i < 0 || i >= line_count_) return {};
  const LineShape s = Shape(i);
  if (s.spacer) return QStringLiteral(" ");
  const QString head = RenderTimestamp(s.local_msecs, separators_[s.separator]) + TagText(s.tag);
  if (s.tag == LogTag::Event) return head + QString::fromUtf8(s.bytes.data(), s.bytes.size());
  return head + RenderData(s.bytes, s.hex, s.encoding, s.carry);
}

LogTag LogStore::TagOf(const Entry& e) {
  if (e.flags & kEvent) return LogTag::Event;
  return (e.flags & kSent) ? LogTag::Sent : LogTag::Received;
}

// A line past either end is a spacer's shape: there are no records to walk to it.
LineShape LogStore::Shape(qsizetype i) const {
  if (i < 0 || i >= line_count_) return SpacerShape();
  const Cursor c = Locate(i);
  if (c.spacer) return SpacerShape();
  const Entry e = EntryAt(c.record);
  return ShapeOf(e, c, BytesAt(c, e, scratch_, false).view);
}

LineShape LogStore::SpacerShape() {
  return LineShape{true, 0, LogTag::Received, false, {}, 0};
}

bool LogStore::LaidOutByCount(const Entry& e) {
  return (e.flags & kHex) && !(e.flags & (kEvent | kSpacerOnly));
}

// `bytes` is the record's whole, or empty where they were left unread.
LineShape LogStore::ShapeOf(const Entry& e, const Cursor& c, QByteArrayView bytes) const {
  if (e.flags & kSpacerOnly) return SpacerShape();
  const qsizetype carried = e.text >> 2;
  const Run& run = runs_[c.run];
  const bool read = bytes.size() == qsizetype(e.size);
  return LineShape{false,
                   run.separator,
                   TagOf(e),
                   bool(e.flags & kHex),
                   read ? bytes.sliced(carried) : QByteArrayView(),
                   run.base_msecs + e.msecs,
                   text::Encoding(e.text & 3),
                   read ? bytes.first(carried) : QByteArrayView(),
                   qsizetype(e.size) - carried};
}

LogStore::Entry LogStore::EntryAt(size_t r) const {
  const Piece& page = record_pages_[r / kPageRecords];
  const size_t at = r % kPageRecords;
  Record record;
  if (page.mem) {
    record = reinterpret_cast<const Record*>(page.mem.data())[at];
  } else {
    const size_t n = kPageRecords * sizeof(Record);
    const paging::ReadBack::Held held =
        page_cache_.Get(r / kPageRecords, writer_->File(), page.file_at, n);
    // A file that can no longer be read back: the line stays, empty.
    if (!held.data) return Entry{0, 0, 0, 0};
    std::memcpy(&record, held.data + at * sizeof(Record), sizeof record);
  }
  Entry e{record.packed & kBigSize, record.msecs, quint8((record.packed >> kSizeBits) & kFlagMask),
          quint8(record.packed >> (kSizeBits + kFlagBits))};
  if (e.size == kBigSize) {
    const auto big =
        std::lower_bound(big_sizes_.begin(), big_sizes_.end(), std::pair(r, quint64{0}));
    e.size = big->second;
  }
  return e;
}

const char* LogStore::ChunkData(size_t chunk, int* slot) const {
  const Piece& piece = chunks_[chunk];
  if (piece.mem) return piece.mem.data();
  const paging::ReadBack::Held held =
      chunk_cache_.Get(chunk, writer_->File(), piece.file_at, kChunkBytes);
  if (slot) *slot = held.slot;
  return held.data;
}

void LogStore::Unpin(int slot) const {
  if (slot >= 0) chunk_cache_.Unpin(slot);
}

LogStore::Bytes LogStore::BytesAt(const Cursor& c, const Entry& r, std::vector<char>& scratch,
                                  bool pin) const {
  if (r.size == 0) return {};
  const size_t first = size_t(c.offset >> kChunkBits);
  const size_t last = size_t((c.offset + r.size - 1) >> kChunkBits);
  const size_t in_chunk = size_t(c.offset & (kChunkBytes - 1));
  if (first == last) {
    int slot = -1;
    const char* data = ChunkData(first, &slot);
    if (data) {
      if (pin && slot >= 0) {
        chunk_cache_.Pin(slot);
      } else {
        slot = -1;
      }
      return Bytes{QByteArrayView(data + in_chunk, qsizetype(r.size)), slot};
    }
  }
  // Across chunks (or unreadable): joined, zeros where the file failed.
  scratch.assign(r.size, 0);
  size_t done = 0;
  for (size_t k = first; k <= last; ++k) {
    const size_t from = k == first ? in_chunk : 0;
    const size_t take = std::min<size_t>(r.size - done, kChunkBytes - from);
    if (const char* data = ChunkData(k, nullptr))
      std::memcpy(scratch.data() + done, data + from, take);
    done += take;
  }
  return Bytes{QByteArrayView(scratch.data(), qsizetype(r.size)), -1};
}

size_t LogStore::HeldBytes() const {
  size_t n = chunks_.capacity() * sizeof(Piece) + record_pages_.capacity() * sizeof(Piece) +
             runs_.capacity() * sizeof(Run) + marks_.HeldBytes() +
             big_sizes_.capacity() * sizeof(big_sizes_[0]) + scratch_.capacity() +
             chunk_cache_.HeldBytes() + page_cache_.HeldBytes();
  for (const Piece& p : chunks_) n += p.mem.size();
  for (const Piece& p : record_pages_) n += p.mem.size();
  return n;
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

LogStore::Cursor LogStore::Locate(qsizetype i) const {
  const auto mark = marks_.LastNotAfter(
      i, [](qsizetype line, const auto& m) { return line < m.value.first_line; });
  qsizetype line = located_.first_line;
  Cursor c = located_.at;
  // From the mark, unless the record last located lies between it and the line.
  if (line < mark.value.first_line || line > i) {
    line = mark.value.first_line;
    const size_t r = mark.pos;
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), r, [](size_t at, const Run& run) {
      return at < run.first_record;
    });
    c = Cursor{r, mark.value.offset, run == runs_.begin() ? 0 : size_t(run - runs_.begin() - 1),
               false};
  }
  Entry rec = EntryAt(c.record);
  const auto lines_of = [](const Entry& x) { return (x.flags & kSpacerAfter) ? 2 : 1; };
  while (line + lines_of(rec) <= i) {
    line += lines_of(rec);
    Advance(c, rec);
    rec = EntryAt(c.record);
  }
  located_ = Located{line, c};
  c.spacer = (rec.flags & kSpacerOnly) || i > line;
  return c;
}

void LogStore::Advance(Cursor& c, const Entry& r) const {
  c.offset += r.size;
  ++c.record;
  if (c.run + 1 < runs_.size() && runs_[c.run + 1].first_record == c.record) ++c.run;
}

void LogStore::MaybePageOut() {
  // Reading the resident size costs a system call: once per chunk or page of records.
  if (byte_count_ - checked_at_bytes_ < kChunkBytes &&
      record_count_ - checked_at_record_ < kPageRecords) {
    return;
  }
  checked_at_bytes_ = byte_count_;
  checked_at_record_ = record_count_;
  // Written before a failure or not, what is in the file leaves memory.
  TakeWritten();
  if (paging_stopped_) return;
  const size_t resident = paging::ResidentBytes();
  if (resident + kHeadroom <= bound_) return;
  // What is on its way out is as good as gone.
  const size_t over = resident + kSlack - std::min(bound_, resident + kSlack);
  if (over > writing_bytes_) PageOut(over - writing_bytes_);
  // A disk slower than the line: the bound holds, so the log waits for it.
  if (resident >= bound_ && writer_) {
    writer_->Drain();
    TakeWritten();
  }
}

void LogStore::PageOut(size_t need) {
  size_t queued = 0;
  while (queued < need && !paging_stopped_) {
    // Only what is complete: the last chunk and page are still being written.
    const bool chunk = quint64(chunks_out_ + 1) * kChunkBytes <= byte_count_;
    const bool page = (pages_out_ + 1) * kPageRecords < record_count_;
    if (!chunk && !page) return;
    if (!writer_ && !OpenPageFile()) return;
    // Oldest first: a page goes before the chunk its records' bytes start in.
    const bool records_older =
        page && (!chunk || pages_out_offset_ <= quint64(chunks_out_) * kChunkBytes);
    // Ids: chunks even, pages odd.
    if (records_older) {
      const size_t n = kPageRecords * sizeof(Record);
      for (size_t r = pages_out_ * kPageRecords; r < (pages_out_ + 1) * kPageRecords; ++r)
        pages_out_offset_ += EntryAt(r).size;
      writer_->Submit(pages_out_ * 2 + 1, record_pages_[pages_out_].mem.data(), n);
      ++pages_out_;
      queued += n;
    } else {
      writer_->Submit(chunks_out_ * 2, chunks_[chunks_out_].mem.data(), kChunkBytes);
      ++chunks_out_;
      queued += kChunkBytes;
    }
  }
  writing_bytes_ += queued;
}

bool LogStore::OpenPageFile() {
  const std::string dir = paging_dir_.empty() ? paging::TempDirectory() : paging_dir_;
  int error = 0;
  std::unique_ptr<paging::PageFile> file = paging::PageFile::Open(dir, error);
  if (!file) {
    StopPaging(error);
    return false;
  }
  if (file->InMemory() && !memory_fs_told.exchange(true)) {
    std::fprintf(stderr,
                 "quillary: %s is held in memory (tmpfs): paging the log out there saves no "
                 "memory\n",
                 dir.c_str());
  }
  writer_ = std::make_unique<paging::PageWriter>(std::move(file));
  return true;
}

void LogStore::TakeWritten() {
  if (!writer_) return;
  for (const paging::PageWriter::Done& done : writer_->Collect()) {
    const bool page = done.id % 2 == 1;
    Piece& piece = page ? record_pages_[done.id / 2] : chunks_[done.id / 2];
    const size_t n = page ? kPageRecords * sizeof(Record) : kChunkBytes;
    writing_bytes_ -= std::min(writing_bytes_, n);
    if (done.error != 0) {
      // It stays in memory, and so does all that comes after it.
      if (!paging_stopped_) StopPaging(done.error);
      continue;
    }
    piece.file_at = done.at;
    piece.mem.reset();
  }
}

void LogStore::FinishPaging() {
  if (!writer_) return;
  writer_->Drain();
  TakeWritten();
}

void LogStore::StopPaging(int error) {
  paging_stopped_ = true;
  if (paging_stopped_told_) {
    paging_stopped_told_(paging_dir_.empty() ? paging::TempDirectory() : paging_dir_, error);
  }
}
