// Keeps every logged line as the bytes it was made of, so a long session costs
// little more than the traffic itself; text exists only while someone reads it.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <vector>

#include "app/log/log_pane.h"

// What the layout of a line depends on, known without rendering it.
struct LineShape {
  bool spacer;
  quint16 separator;  // index into the separator table
  LogTag tag;
  bool hex;
  QByteArrayView bytes;  // where a text line breaks depends on its spaces
  qint64 local_msecs;    // for what must render the line's stamp too
  text::Encoding encoding = text::Encoding::kSeed;
  QByteArrayView carry = {};
  // The seed's rendering: one character a byte (or "XX " in hex).
  bool ByteWise() const { return hex || encoding == text::Encoding::kSeed; }
};

class LogStore {
 public:
  void Append(const TrafficLine& line);
  void AppendSpacer();
  void Clear();

  qsizetype Count() const { return line_count_; }
  QString Line(qsizetype i) const;
  LineShape Shape(qsizetype i) const;
  // Calls visit(shape) for the lines from `first` on, in order, while it returns true.
  template <class Visit>
  void VisitShapes(qsizetype first, Visit&& visit) const;
  const QString& Separator(quint16 index) const { return separators_[index]; }
  // Heap bytes held for lines, to show that clearing gives them back.
  size_t HeldBytes() const;

 private:
  enum Flag : quint8 { kSent = 1, kHex = 2, kSpacerAfter = 4, kSpacerOnly = 8, kEvent = 16 };
  struct Record {
    const char* bytes;
    qint64 local_msecs;
    quint32 size;
    quint16 separator;
    quint8 flags;
    // The encoding, and above it the count of carried bytes that `bytes` starts with.
    quint8 text;
  };
  struct Located {
    size_t record;
    bool spacer;
  };
  // Records live in fixed blocks too: growing never copies them or leaves
  // the old copy's pages behind in the heap.
  static constexpr size_t kRecordBlockBits = 12;
  static constexpr size_t kRecordBlock = size_t{1} << kRecordBlockBits;
  const Record& At(size_t r) const {
    return records_[r >> kRecordBlockBits][r & (kRecordBlock - 1)];
  }
  Record& At(size_t r) { return records_[r >> kRecordBlockBits][r & (kRecordBlock - 1)]; }
  void Push(const Record& r);

  const char* Keep(const QByteArray& carry, const QByteArray& bytes);
  quint16 Intern(const QString& separator);
  Located Locate(qsizetype i) const;
  static int LinesOf(const Record& r);
  static LogTag TagOf(const Record& r);
  static LineShape ShapeOf(const Record& r, bool spacer);

  // Fixed chunks never move, so records can point into them.
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunk_used_ = 0;
  std::vector<std::unique_ptr<char[]>> big_;
  size_t big_bytes_ = 0;
  std::vector<std::unique_ptr<Record[]>> records_;
  size_t record_count_ = 0;
  // First line of every kBlock-th record: finds a line without a per-line table.
  std::vector<qsizetype> block_first_line_;
  std::vector<QString> separators_;
  qsizetype line_count_ = 0;
};

template <class Visit>
void LogStore::VisitShapes(qsizetype first, Visit&& visit) const {
  if (first >= line_count_) return;
  const Located at = Locate(first);
  bool spacer = at.spacer;
  for (size_t i = at.record; i < record_count_; ++i) {
    const Record& r = At(i);
    if (!spacer && !visit(ShapeOf(r, false))) return;
    if (!spacer && !(r.flags & kSpacerAfter)) continue;
    if (!visit(ShapeOf(r, true))) return;
    spacer = false;
  }
}
