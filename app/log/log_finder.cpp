/*
 * Runs two jobs in short slices from one timer: seeking the match asked for, and counting the
 * matches from the first line on. A slice does one job, the seek first, then emits Progress and
 * arms the timer again while work is left. Both jobs search a line through the same matcher, and a
 * seek passing the first uncounted line counts it too. A match's number is worked out on request
 * from the running totals the count leaves.
 */
#include "app/log/log_finder.h"

LogFinder::LogFinder(const LogStore& store, QObject* parent, size_t index_cap)
    : QObject(parent), store_(store), matcher_(store), before_block_(kBlock, index_cap) {
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &LogFinder::Work);
}

void LogFinder::Reset() {
  timer_.stop();
  needle_.clear();
  folded_needle_.clear();
  matcher_.SetNeedle({});
  seek_ = Seek::None;
  has_match_ = false;
  // Otherwise a match of the next text at the same position would be given the old number.
  number_of_ = kUnknown;
  before_block_.Clear();
  counted_lines_ = 0;
  total_ = 0;
}

void LogFinder::Search(const QString& needle, Pos from) {
  Reset();
  needle_ = needle;
  folded_needle_ = needle.toCaseFolded();
  matcher_.SetNeedle(folded_needle_);
  if (needle_.isEmpty()) {
    emit Progress();
    return;
  }
  StartSeek(Seek::Forward, from);
}

void LogFinder::Next() {
  if (needle_.isEmpty()) return;
  // With the current match at 5 the seek starts at 6, so that match comes up again only after a
  // full wrap, as when it is the sole one.
  StartSeek(Seek::Forward, has_match_ ? Pos{match_.line, match_.ch + 1} : match_);
}

void LogFinder::Previous() {
  if (needle_.isEmpty()) return;
  // The start is exclusive going backward, so the current match is passed over. Without a match
  // nothing precedes 0, and the seek wraps to the log's last line.
  StartSeek(Seek::Backward, has_match_ ? match_ : Pos{0, 0});
}

void LogFinder::LinesAppended() {
  if (!needle_.isEmpty()) Schedule();
}

void LogFinder::Cleared() {
  // A copy, as Search takes a reference and its Reset empties needle_ before reading it.
  const QString needle = needle_;
  Search(needle, Pos{0, 0});
}

void LogFinder::StartSeek(Seek direction, Pos from) {
  seek_ = direction;
  seek_from_ = from;
  seek_line_ = std::min(from.line, std::max<qsizetype>(0, store_.Count() - 1));
  seek_scanned_ = 0;
  Schedule();
}

void LogFinder::Schedule() {
  if (!timer_.isActive()) timer_.start();
}

void LogFinder::Work() {
  QElapsedTimer slice;
  slice.start();
  // A match found ends the slice, so the view shows it before counting goes on.
  if (seek_ != Seek::None) {
    SeekSome(slice);
  } else {
    CountSome(slice);
  }
  emit Progress();
  if (seek_ != Seek::None || counted_lines_ < store_.Count()) Schedule();
}

void LogFinder::Matches(const LineShape& shape, std::vector<qsizetype>& out) const {
  matcher_.Matches(shape, out);
}

void LogFinder::SeekSome(const QElapsedTimer& slice) {
  const qsizetype count = store_.Count();
  // Every line once, and the starting line's other side at the end.
  while (seek_ != Seek::None && seek_scanned_ <= count && count > 0) {
    if (seek_ == Seek::Backward) {
      if (SeekIn(store_.Shape(seek_line_))) return;
      Advance();
      if (slice.elapsed() >= kSliceMs) return;
      continue;
    }
    // Forward in one visit to the end of the log, rather than a look-up a line.
    bool out_of_time = false;
    store_.VisitShapes(seek_line_, [&](const LineShape& shape) {
      if (SeekIn(shape)) return false;
      Advance();
      if (seek_scanned_ > count || seek_line_ == 0) return false;
      out_of_time = slice.elapsed() >= kSliceMs;
      return !out_of_time;
    });
    if (out_of_time) return;
  }
  if (seek_ == Seek::None) return;
  seek_ = Seek::None;
  has_match_ = false;
}

bool LogFinder::SeekIn(const LineShape& shape) {
  Matches(shape, scratch_);
  // A line sought through at the count's frontier needs no second search.
  if (seek_line_ == counted_lines_) CountLine(qint64(scratch_.size()));
  const qsizetype count = store_.Count();
  const bool first = seek_scanned_ == 0;
  const bool last = seek_scanned_ == count;
  const qsizetype from = seek_from_.ch;
  qsizetype found = -1;
  if (seek_ == Seek::Forward) {
    for (qsizetype at : scratch_) {
      if ((first && at < from) || (last && at >= from)) continue;
      found = at;
      break;
    }
  } else {
    for (auto it = scratch_.rbegin(); it != scratch_.rend(); ++it) {
      if ((first && *it >= from) || (last && *it < from)) continue;
      found = *it;
      break;
    }
  }
  if (found < 0) return false;
  seek_ = Seek::None;
  has_match_ = true;
  match_ = Pos{seek_line_, found};
  emit Found(match_, Pos{seek_line_, found + needle_.size()});
  return true;
}

void LogFinder::Advance() {
  const qsizetype count = store_.Count();
  ++seek_scanned_;
  if (seek_ == Seek::Forward) {
    seek_line_ = seek_line_ + 1 < count ? seek_line_ + 1 : 0;
  } else {
    seek_line_ = seek_line_ > 0 ? seek_line_ - 1 : count - 1;
  }
}

void LogFinder::CountSome(const QElapsedTimer& slice) {
  store_.VisitShapes(counted_lines_, [&](const LineShape& shape) {
    Matches(shape, scratch_);
    CountLine(qint64(scratch_.size()));
    return slice.elapsed() < kSliceMs;
  });
}

void LogFinder::CountLine(qint64 matches) {
  // The total is stored before this line's matches are added, so an entry covers only the lines
  // ahead of its block.
  if (before_block_.Due(size_t(counted_lines_))) before_block_.Add(total_);
  total_ += matches;
  ++counted_lines_;
}

qint64 LogFinder::MatchNumber() const {
  // Until the count has passed the line, the totals before it may be incomplete.
  if (!has_match_ || match_.line >= counted_lines_) return 0;
  if (number_of_ == match_) return number_;
  const auto block = before_block_.AtOrBefore(size_t(match_.line));
  // If 40 matches precede the block, its lines before the match's hold 5 and one more precedes it
  // in its own line, the number is 47.
  qint64 number = block.value;
  std::vector<qsizetype> matches;
  // One walk: a block may be long, and each look-up of a line starts at a mark.
  auto line = qsizetype(block.pos);
  store_.VisitShapes(line, [&](const LineShape& shape) {
    Matches(shape, matches);
    if (line == match_.line) {
      for (qsizetype at : matches) {
        if (at >= match_.ch) break;
        ++number;
      }
      return false;
    }
    number += qint64(matches.size());
    ++line;
    return true;
  });
  number_of_ = match_;
  number_ = number + 1;
  return number_;
}
