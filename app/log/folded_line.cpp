/*
 * Builds the case-folded text of a log line for searching and finds a folded needle in it. Render
 * gives a spacer as one space, sends events and decoded text through the ordinary rendering, and
 * fills lines with a fixed number of units per byte from tables. Those last lines share a cached
 * prefix for each second, into which their own milliseconds are written.
 */
#include "app/log/folded_line.h"

#include <cstring>

#include "app/log/log_render.h"

namespace {

// Hex digits fold to lower case.
const char16_t kFoldedHex[] = u"0123456789abcdef";

// Rounds down for negative times too, with `b` positive: -1 over 1000 gives -1, not 0, so the
// milliseconds left over are 999 and stay within 0 to 999.
qint64 FloorDiv(qint64 a, qint64 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

FoldedLine::FoldedLine(const LogStore& store) : store_(store) {
  for (int b = 0; b < 256; ++b) {
    text_fold_[size_t(b)] = QChar(char16_t(b)).toCaseFolded().unicode();
    // 0x4F becomes '4', 'f', a space and a zero unit, eight bytes that Render copies in one go.
    const char16_t units[4] = {kFoldedHex[b >> 4], kFoldedHex[b & 0x0F], u' ', 0};
    std::memcpy(&hex_units_[size_t(b)], units, sizeof units);
  }
}

void FoldedLine::Prefix(const LineShape& shape) {
  const qint64 second = FloorDiv(shape.local_msecs, 1000);
  // Separator and tag are part of the key because the prefix text contains both.
  if (cached_ && second == cached_second_ && shape.separator == cached_separator_ &&
      shape.tag == cached_tag_) {
    return;
  }
  const QString stamp = RenderTimestamp(second * 1000, store_.Separator(shape.separator));
  prefix_ = (stamp + (shape.tag == LogTag::Sent ? kSentTag : kReceivedTag)).toCaseFolded();
  // "...ss-zzz  ": the milliseconds are the stamp's last digits.
  msecs_at_ = stamp.size() - 5;
  cached_ = true;
  cached_second_ = second;
  cached_separator_ = shape.separator;
  cached_tag_ = shape.tag;
}

QStringView FoldedLine::Render(const LineShape& shape) {
  if (shape.spacer) return u" ";
  if (shape.tag == LogTag::Event) {
    // Rare and short: through the rendering.
    const QString stamp = RenderTimestamp(shape.local_msecs, store_.Separator(shape.separator));
    text_ = (stamp + kEventTag + QString::fromUtf8(shape.bytes)).toCaseFolded();
    return text_;
  }
  Prefix(shape);
  if (!shape.ByteWise()) {
    text_ = (RenderTimestamp(shape.local_msecs, store_.Separator(shape.separator)) +
             (shape.tag == LogTag::Sent ? kSentTag : kReceivedTag) +
             RenderData(shape.bytes, false, shape.encoding, shape.carry))
                .toCaseFolded();
    return text_;
  }
  const qsizetype data = shape.hex ? shape.bytes.size() * 3 : shape.bytes.size();
  // One unit of room past the end: a hex byte is written as four units at once.
  text_.resize(prefix_.size() + data + 1);
  char16_t* out = reinterpret_cast<char16_t*>(text_.data());
  std::copy(prefix_.utf16(), prefix_.utf16() + prefix_.size(), out);
  // Prefix has just set cached_second_ to this line's second. A time of 61042 leaves 42, written
  // as the digits 0, 4, 2.
  const int msecs = int(shape.local_msecs - cached_second_ * 1000);
  out[msecs_at_] = char16_t(u'0' + msecs / 100);
  out[msecs_at_ + 1] = char16_t(u'0' + msecs / 10 % 10);
  out[msecs_at_ + 2] = char16_t(u'0' + msecs % 10);
  out += prefix_.size();
  const auto* bytes = reinterpret_cast<const quint8*>(shape.bytes.data());
  if (shape.hex) {
    for (qsizetype i = 0; i < shape.bytes.size(); ++i, out += 3) {
      // Each copy's fourth unit is overwritten by the next byte's first digit, so the bytes must
      // go in ascending order; the last one falls into the spare unit.
      std::memcpy(out, &hex_units_[bytes[i]], sizeof(quint64));
    }
  } else {
    for (qsizetype i = 0; i < shape.bytes.size(); ++i) *out++ = text_fold_[bytes[i]];
  }
  // Leaves out the spare unit, which is no part of the line.
  return QStringView(text_).first(text_.size() - 1);
}

void FoldedMatches(QStringView text, QStringView needle, std::vector<qsizetype>& out) {
  // An empty needle would never move `at` forward in the loop below.
  if (needle.isEmpty()) return;
  qsizetype at = 0;
  while ((at = text.indexOf(needle, at, Qt::CaseSensitive)) >= 0) {
    out.push_back(at);
    // Stepping over the whole match keeps matches apart: "aa" in "aaaa" is found at 0 and 2.
    at += needle.size();
  }
}
