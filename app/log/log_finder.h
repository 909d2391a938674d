// Finds a text in the log's lines as they render, case-insensitively, in
// slices of the GUI thread so the window keeps running however long the log:
// first the match asked for, then the count of all of them. The lines' bytes
// are searched where they decide the matches, so a long log goes at memory speed.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

#include "app/log/line_matcher.h"
#include "app/log/log_store.h"
#include "app/log/log_view.h"
#include "app/paging/block_index.h"

class LogFinder : public QObject {
  Q_OBJECT

 public:
  using Pos = LogView::Pos;
  static constexpr int kSliceMs = 5;

  // `index_cap`: the count's blocks kept before they grow, lowered by tests.
  explicit LogFinder(const LogStore& store, QObject* parent = nullptr,
                     size_t index_cap = paging::kIndexCap);

  // A new text: looks for its first match at or after `from`, wrapping.
  void Search(const QString& needle, Pos from);
  void Next();
  void Previous();
  // Stops all work and forgets the text.
  void Reset();
  void LinesAppended();
  void Cleared();

  const QString& Needle() const { return needle_; }
  bool HasMatch() const { return has_match_; }
  Pos MatchStart() const { return match_; }
  // 1-based; 0 while unknown or without a match.
  qint64 MatchNumber() const;
  qint64 Total() const { return total_; }
  // Every line the store held has been counted.
  bool Counted() const { return counted_lines_ >= store_.Count() && seek_ == Seek::None; }
  // Whether a search is still looking for the match asked for.
  bool Seeking() const { return seek_ != Seek::None; }
  // Memory held by the count's block index.
  size_t HeldBytes() const { return before_block_.HeldBytes(); }

 signals:
  // A match was found and is [from, to).
  void Found(LogView::Pos from, LogView::Pos to);
  // Counting or seeking made progress; the "N of M" text may have changed.
  void Progress();

 private:
  enum class Seek { None, Forward, Backward };
  void StartSeek(Seek direction, Pos from);
  void Work();
  // Scans lines for the sought match until found or the deadline passes.
  void SeekSome(const QElapsedTimer& slice);
  void CountSome(const QElapsedTimer& slice);
  void CountLine(qint64 matches);
  // Whether the line holds the sought match; records it if so.
  bool SeekIn(const LineShape& shape);
  void Advance();
  void Matches(const LineShape& shape, std::vector<qsizetype>& out) const;
  void Schedule();

  const LogStore& store_;
  QString needle_;
  QString folded_needle_;
  // Case-insensitive is case-sensitive between folded texts, and much faster.
  mutable LineMatcher matcher_;
  QTimer timer_;
  std::vector<qsizetype> scratch_;

  Seek seek_ = Seek::None;
  Pos seek_from_{0, 0};
  qsizetype seek_line_ = 0;
  qsizetype seek_scanned_ = 0;

  bool has_match_ = false;
  Pos match_{0, 0};
  // The number of the match at number_of_, worked out once per match.
  static constexpr Pos kUnknown{-1, -1};
  mutable Pos number_of_ = kUnknown;
  mutable qint64 number_ = 0;

  // Matches before each block of lines, for the blocks counted so far.
  static constexpr size_t kBlock = 64;
  paging::BlockIndex<qint64> before_block_;
  qsizetype counted_lines_ = 0;
  qint64 total_ = 0;
};
