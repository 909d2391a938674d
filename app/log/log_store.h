// Keeps every logged line as the bytes it was made of, so a long session costs
// little more than the traffic itself; text exists only while someone reads it.
// Past a bound on the process's resident memory, older lines and their
// records move to a file of the store's own and are read back when asked for.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/log/log_pane.h"
#include "app/paging/block_index.h"
#include "app/paging/mapped_bytes.h"
#include "app/paging/page_file.h"
#include "app/paging/page_writer.h"
#include "app/paging/read_back.h"

// What the layout of a line depends on, known without rendering it. The byte
// views stay valid during the visit that gave them, or until the next call
// of the store for a shape or a line.
struct LineShape {
  bool spacer;
  quint16 separator;  // index into the separator table
  LogTag tag;
  bool hex;
  QByteArrayView bytes;  // where a text line breaks depends on its spaces
  qint64 local_msecs;    // for what must render the line's stamp too
  text::Encoding encoding = text::Encoding::kSeed;
  QByteArrayView carry = {};
  // The bytes' count, also where a visit for the layout left them unread.
  qsizetype size = 0;
  // The seed's rendering: one character a byte (or "XX " in hex).
  bool ByteWise() const { return hex || encoding == text::Encoding::kSeed; }
};

class LogStore {
 public:
  static constexpr size_t kDefaultResidentBound = size_t{256} << 20;

  // `index_cap`: the marks kept before they thin out, lowered by tests.
  explicit LogStore(size_t index_cap = paging::kIndexCap);
  ~LogStore();
  LogStore(LogStore&&) noexcept;
  // Assigning would drop chunks the writer may still be reading.
  LogStore& operator=(LogStore&&) = delete;

  void Append(const TrafficLine& line);
  void AppendSpacer();
  void Clear();

  qsizetype Count() const { return line_count_; }
  QString Line(qsizetype i) const;
  LineShape Shape(qsizetype i) const;
  // What a visit reads of each line: a hex line's rows follow from its count
  // alone, and its bytes may lie paged out.
  enum class ShapeBytes { kAll, kForLayout };
  // Calls visit(shape) for the lines from `first` on, in order, while it returns true.
  template <class Visit>
  void VisitShapes(qsizetype first, Visit&& visit, ShapeBytes need = ShapeBytes::kAll) const;
  // As VisitShapes, reading a line's bytes only where wants(shape) says so,
  // asked with the line's shape before they are read: its size, no bytes.
  template <class Visit, class Wants>
  void VisitWantedShapes(qsizetype first, Visit&& visit, Wants&& wants) const;
  const QString& Separator(quint16 index) const { return separators_[index]; }
  // Memory held for lines (read-back buffers included), to show that clearing
  // gives it back and that paging keeps it small.
  size_t HeldBytes() const;

  // Resident memory of the whole process past which older lines are paged out.
  void SetResidentBound(size_t bytes) { bound_ = bytes; }
  // Where the page file is made; $TMPDIR (or /tmp) by default.
  void SetPagingDirectory(std::string dir) { paging_dir_ = std::move(dir); }
  // Told once, with the directory and the errno, when the page file cannot be
  // made or written: from then on new lines stay in memory.
  void SetPagingStopped(std::function<void(const std::string& dir, int error)> told) {
    paging_stopped_told_ = std::move(told);
  }
  bool PagingStopped() const { return paging_stopped_; }
  // Bytes in the page file.
  uint64_t PagedBytes() const { return writer_ ? writer_->File().Size() : 0; }
  // Waits for the writes to the page file under way and takes their outcome.
  void FinishPaging();

 private:
  enum Flag : quint8 { kSent = 1, kHex = 2, kSpacerAfter = 4, kSpacerOnly = 8, kEvent = 16 };
  // A line's bytes follow its predecessor's in one stream, so a record needs
  // no address: the offset is summed from the mark before it. Its time is
  // kept from the base of its run, and its separator is the run's.
  struct Record {
    qint32 msecs;
    // The size, then the flags, the encoding and the count of carried bytes
    // that the line's bytes start with.
    quint32 packed;
  };
  static_assert(sizeof(Record) == 8);
  static constexpr quint32 kSizeBits = 20;
  static constexpr quint32 kFlagBits = 5;
  static constexpr quint32 kFlagMask = (1u << kFlagBits) - 1;
  // A size that does not fit is kept in `big_sizes_`.
  static constexpr quint32 kBigSize = (1u << kSizeBits) - 1;
  // A record unpacked.
  struct Entry {
    quint64 size;
    qint32 msecs;
    quint8 flags;
    quint8 text;
  };
  // Records from `first_record` on share a base time and a separator, until
  // one lies too far from that time or has another separator.
  struct Run {
    size_t first_record;
    qint64 base_msecs;
    quint16 separator;
  };
  // A record's first line and where its bytes start, kept for every so many records.
  struct Mark {
    qsizetype first_line;
    quint64 offset;
  };
  // A block of the byte stream or of the records: in memory, or in the file.
  struct Piece {
    paging::MappedBytes mem;  // kept while being written
    uint64_t file_at = 0;
  };
  struct Cursor {
    size_t record;
    quint64 offset;
    size_t run;
    bool spacer;
  };
  struct Bytes {
    QByteArrayView view;
    int pinned = -1;  // the read-back slot the view lies in
  };

  void Push(const Entry& e, qint64 msecs, quint16 separator);
  void Keep(const QByteArray& carry, const QByteArray& bytes);
  void Put(const char* data, size_t n);
  quint16 Intern(const QString& separator);
  Cursor Locate(qsizetype i) const;
  void Advance(Cursor& c, const Entry& e) const;
  Entry EntryAt(size_t r) const;
  Record& LastRecord();
  // The bytes of the record at `c`; spread over blocks, they are joined in `scratch`.
  Bytes BytesAt(const Cursor& c, const Entry& e, std::vector<char>& scratch, bool pin) const;
  const char* ChunkData(size_t chunk, int* slot) const;
  void Unpin(int slot) const;
  LineShape ShapeOf(const Entry& e, const Cursor& c, QByteArrayView bytes) const;
  static bool LaidOutByCount(const Entry& e);
  // The visits' walk: reads(entry, cursor) says whether a line's bytes are read.
  template <class Visit, class Reads>
  void VisitRecords(qsizetype first, Visit&& visit, Reads&& reads) const;
  static LineShape SpacerShape();
  static LogTag TagOf(const Entry& e);

  void MaybePageOut();
  void PageOut(size_t need);
  bool OpenPageFile();
  void TakeWritten();
  void StopPaging(int error);

  // The byte stream in fixed chunks; chunks_[k] holds [k * kChunkBytes, ...).
  std::vector<Piece> chunks_;
  quint64 byte_count_ = 0;
  std::vector<Piece> record_pages_;
  size_t record_count_ = 0;
  std::vector<Run> runs_;
  std::vector<std::pair<size_t, quint64>> big_sizes_;  // by record
  paging::BlockIndex<Mark> marks_;
  std::vector<QString> separators_;
  qsizetype line_count_ = 0;

  size_t bound_ = kDefaultResidentBound;
  std::string paging_dir_;
  std::function<void(const std::string&, int)> paging_stopped_told_;
  bool paging_stopped_ = false;
  // Everything before these is in the file or on its way there.
  size_t chunks_out_ = 0;
  size_t pages_out_ = 0;
  quint64 pages_out_offset_ = 0;  // where the bytes of the first page not out start
  size_t writing_bytes_ = 0;
  quint64 checked_at_bytes_ = 0;
  size_t checked_at_record_ = 0;
  mutable paging::ReadBack chunk_cache_;
  mutable paging::ReadBack page_cache_;
  mutable std::vector<char> scratch_;
  // The record last located, where a look-up of a line after it in the same
  // block starts: a screen's lines are asked for in order, and blocks grow long.
  struct Located {
    qsizetype first_line = -1;
    Cursor at{};
  };
  mutable Located located_;
  // Last, so that it stops before the chunks it may be writing go.
  std::unique_ptr<paging::PageWriter> writer_;
};

template <class Visit>
void LogStore::VisitShapes(qsizetype first, Visit&& visit, ShapeBytes need) const {
  VisitRecords(first, std::forward<Visit>(visit), [need](const Entry& e, const Cursor&) {
    return need == ShapeBytes::kAll || !LaidOutByCount(e);
  });
}

template <class Visit, class Wants>
void LogStore::VisitWantedShapes(qsizetype first, Visit&& visit, Wants&& wants) const {
  VisitRecords(first, std::forward<Visit>(visit), [&](const Entry& e, const Cursor& c) {
    const LineShape bare = ShapeOf(e, c, {});
    return wants(bare);
  });
}

template <class Visit, class Reads>
void LogStore::VisitRecords(qsizetype first, Visit&& visit, Reads&& reads) const {
  if (first >= line_count_) return;
  Cursor c = Locate(first);
  std::vector<char> scratch;
  for (; c.record < record_count_; c.spacer = false) {
    const Entry e = EntryAt(c.record);
    if (!c.spacer) {
      const Bytes bytes = reads(e, c) ? BytesAt(c, e, scratch, true) : Bytes{};
      const bool go = visit(ShapeOf(e, c, bytes.view));
      Unpin(bytes.pinned);
      if (!go) return;
    }
    if (c.spacer || (e.flags & kSpacerAfter)) {
      if (!visit(SpacerShape())) return;
    }
    Advance(c, e);
  }
}
