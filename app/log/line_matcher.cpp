#include "app/log/line_matcher.h"

#include <array>

#include "app/log/log_render.h"

namespace {

const char16_t kFoldedHex[] = u"0123456789abcdef";

qint64 FloorDiv(qint64 a, qint64 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Every character that case-folds to another, with what it folds to: found
// once, as it takes a walk over every code point.
const std::vector<std::pair<char32_t, char32_t>>& Folds() {
  static const std::vector<std::pair<char32_t, char32_t>> folds = [] {
    std::vector<std::pair<char32_t, char32_t>> out;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      const char32_t folded = QChar::toCaseFolded(c);
      if (folded != c) out.emplace_back(c, folded);
    }
    return out;
  }();
  return folds;
}

// The ASCII letters that something beyond ASCII folds to (the Kelvin sign to k, for one).
const std::array<bool, 128>& FoldedIntoAscii() {
  static const std::array<bool, 128> into = [] {
    std::array<bool, 128> out{};
    for (const auto& [c, folded] : Folds()) {
      if (c >= 0x80 && folded < 0x80) out[folded] = true;
    }
    return out;
  }();
  return into;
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
  ascii_state_ = Ascii::kUnknown;
  utf8_known_ = false;
  utf8_anchor_.clear();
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

const text::BytePattern* LineMatcher::AsciiPattern() {
  if (ascii_state_ == Ascii::kUnknown) {
    ascii_state_ = Ascii::kReady;
    for (const QChar c : needle_) {
      if (c.unicode() >= 0x80 || FoldedIntoAscii()[c.unicode()]) ascii_state_ = Ascii::kNone;
    }
  }
  // In UTF-8 and GBK an ASCII character is its byte alone, and no byte past
  // ASCII folds into it as Latin-1 either: the text pattern serves as it is.
  return ascii_state_ == Ascii::kReady ? bytes_.get() : nullptr;
}

bool LineMatcher::MayHoldInUtf8(const LineShape& shape) {
  if (!utf8_known_) {
    utf8_known_ = true;
    // The last character of the text beyond ASCII if it has one (rarer in
    // most text), else its last; U+FFFD also stands for bytes that are not
    // UTF-8, and half a surrogate pair for half of a character.
    const QList<uint> units = needle_.toUcs4();
    char32_t anchor = 0;
    for (const uint c : units) {
      if (c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) continue;
      if (anchor == 0 || anchor < 0x80 || c >= 0x80) anchor = c;
    }
    if (anchor == 0) return true;
    std::vector<char32_t> sources = {anchor};
    for (const auto& [c, folded] : Folds()) {
      if (folded == anchor) sources.push_back(c);
    }
    for (const char32_t c : sources) utf8_anchor_.push_back(QString::fromUcs4(&c, 1).toUtf8());
  }
  if (utf8_anchor_.empty()) return true;
  // A character carried in straddles the carry and the first bytes.
  boundary_ = shape.carry.toByteArray();
  boundary_ += shape.bytes.first(std::min<qsizetype>(3, shape.bytes.size()));
  for (const QByteArray& bytes : utf8_anchor_) {
    if (shape.bytes.indexOf(bytes) >= 0) return true;
    if (!shape.carry.isEmpty() && QByteArrayView(boundary_).indexOf(bytes) >= 0) return true;
  }
  return false;
}

void LineMatcher::Matches(const LineShape& shape, std::vector<qsizetype>& out) {
  out.clear();
  if (needle_.isEmpty()) return;
  if (shape.spacer) {
    FoldedMatches(u" ", needle_, out);
    return;
  }
  // A port event is the window's own UTF-8 after a tag of its own: rare
  // lines, found in their rendering.
  if (shape.tag == LogTag::Event) return Rendered(shape, out);
  const size_t size = size_t(shape.bytes.size());
  // Decoded text has no unit a byte, unless it is all ASCII and nothing is carried.
  const bool unit_a_byte =
      shape.ByteWise() || (shape.carry.isEmpty() && text::IsAscii(Bytes(shape), size));
  const Prefix& prefix = PrefixOf(shape);
  if (!unit_a_byte) {
    // The bytes cannot place a match in decoded text, but they can rule one out.
    if (!prefix.may_match) {
      if (const text::BytePattern* ascii = AsciiPattern()) {
        found_.clear();
        ascii->Find(Bytes(shape), size, found_);
        if (found_.empty()) return;
      } else if (shape.encoding == text::Encoding::kUtf8 && !MayHoldInUtf8(shape)) {
        return;
      }
    }
    return Rendered(shape, out);
  }
  if (StartsInPrefix(shape, prefix)) return Rendered(shape, out);
  found_.clear();
  if (shape.hex) {
    hex_->Find(Bytes(shape), size, found_);
  } else {
    bytes_->Find(Bytes(shape), size, found_);
  }
  for (const std::ptrdiff_t at : found_) out.push_back(prefix.text.size() + at);
}
