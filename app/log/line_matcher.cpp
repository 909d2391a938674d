#include "app/log/line_matcher.h"

#include "app/log/log_render.h"

namespace {

const char16_t kFoldedHex[] = u"0123456789abcdef";

qint64 FloorDiv(qint64 a, qint64 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

const quint8* Bytes(const LineShape& shape) {
  return reinterpret_cast<const quint8*>(shape.bytes.data());
}

}  // namespace

LineMatcher::LineMatcher(const LogStore& store) : store_(store), folded_(store) {
  for (int b = 0; b < 256; ++b) {
    fold_[size_t(b)] = QChar(char16_t(b)).toCaseFolded().unicode();
  }
  SetNeedle({});
}

LineMatcher::~LineMatcher() = default;

void LineMatcher::SetNeedle(const QString& folded) {
  needle_ = folded;
  const std::u16string_view view(reinterpret_cast<const char16_t*>(folded.utf16()),
                                 size_t(folded.size()));
  hex_ = std::make_unique<text::HexPattern>(view);
  bytes_ = std::make_unique<text::BytePattern>(view, fold_);
  prefix_.valid = false;
}

const LineMatcher::Prefix& LineMatcher::PrefixOf(const LineShape& shape) {
  const qint64 second = FloorDiv(shape.local_msecs, 1000);
  Prefix& p = prefix_;
  if (p.valid && p.second == second && p.separator == shape.separator && p.tag == shape.tag) {
    return p;
  }
  const QString stamp = RenderTimestamp(second * 1000, store_.Separator(shape.separator));
  p.text = (stamp + (shape.tag == LogTag::Sent ? kSentTag : kReceivedTag)).toCaseFolded();
  // "...ss-zzz  ": the milliseconds are the stamp's last digits.
  p.msecs_at = stamp.size() - 5;
  p.valid = true;
  p.second = second;
  p.separator = shape.separator;
  p.tag = shape.tag;
  p.may_match = MayStartInPrefix(p);
  return p;
}

bool LineMatcher::MayStartInPrefix(const Prefix& p) const {
  const qsizetype size = p.text.size();
  for (qsizetype start = 0; start < size; ++start) {
    bool fits = true;
    for (qsizetype i = 0; i < needle_.size() && start + i < size && fits; ++i) {
      const qsizetype at = start + i;
      const QChar c = needle_[i];
      if (at >= p.msecs_at && at < p.msecs_at + 3) {
        fits = c >= u'0' && c <= u'9';
      } else {
        fits = c == p.text[at];
      }
    }
    if (fits) return true;
  }
  return false;
}

bool LineMatcher::StartsInPrefix(const LineShape& shape, const Prefix& p) {
  if (!p.may_match) return false;
  // The prefix with this line's milliseconds, then as much data as a match
  // starting in the prefix can reach.
  head_ = p.text;
  const int msecs = int(shape.local_msecs - p.second * 1000);
  head_[p.msecs_at] = QChar(u'0' + msecs / 100);
  head_[p.msecs_at + 1] = QChar(u'0' + msecs / 10 % 10);
  head_[p.msecs_at + 2] = QChar(u'0' + msecs % 10);
  const qsizetype reach = needle_.size() - 1;
  const quint8* bytes = Bytes(shape);
  if (shape.hex) {
    const qsizetype n = std::min<qsizetype>(shape.bytes.size(), (reach + 2) / 3);
    for (qsizetype i = 0; i < n; ++i) {
      head_ += QChar(kFoldedHex[bytes[i] >> 4]);
      head_ += QChar(kFoldedHex[bytes[i] & 0x0F]);
      head_ += QChar(u' ');
    }
  } else {
    const qsizetype n = std::min<qsizetype>(shape.bytes.size(), reach);
    for (qsizetype i = 0; i < n; ++i) head_ += QChar(fold_[bytes[i]]);
  }
  return QStringView(head_).first(std::min(head_.size(), p.text.size() + reach)).indexOf(needle_) >=
         0;
}

void LineMatcher::Rendered(const LineShape& shape, std::vector<qsizetype>& out) {
  FoldedMatches(folded_.Render(shape), needle_, out);
}

void LineMatcher::Matches(const LineShape& shape, std::vector<qsizetype>& out) {
  out.clear();
  if (needle_.isEmpty()) return;
  if (shape.spacer) {
    FoldedMatches(u" ", needle_, out);
    return;
  }
  const size_t size = size_t(shape.bytes.size());
  // Decoded text has no unit a byte, unless it is all ASCII and nothing is carried.
  const bool unit_a_byte =
      shape.ByteWise() || (shape.carry.isEmpty() && text::IsAscii(Bytes(shape), size));
  if (!unit_a_byte) return Rendered(shape, out);
  const Prefix& prefix = PrefixOf(shape);
  if (StartsInPrefix(shape, prefix)) return Rendered(shape, out);
  found_.clear();
  if (shape.hex) {
    hex_->Find(Bytes(shape), size, found_);
  } else {
    bytes_->Find(Bytes(shape), size, found_);
  }
  for (const std::ptrdiff_t at : found_) out.push_back(prefix.text.size() + at);
}
