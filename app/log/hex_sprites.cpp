#include "app/log/hex_sprites.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/log/glyph_rows.h"

namespace {

constexpr char16_t kDigits[] = u"0123456789ABCDEFabcdef";
constexpr int kSymbols = 22;
constexpr int kNoSecond = kSymbols;  // a lone digit, where a pair wraps
constexpr int kPhases = 64;          // Qt places glyphs in 64ths of a pixel
constexpr std::size_t kKeys = std::size_t(kSymbols) * (kSymbols + 1) * kPhases;  // at most
// Anti-aliasing and hinting may reach a little past a glyph's outline.
constexpr int kMargin = 1;
// Kept once at a byte a pixel, every upper-case pair at every place takes
// under 1 MiB; a limit stops a pane in an odd font from holding more.
constexpr std::size_t kHeldLimit = std::size_t(4) << 20;

int Symbol(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return 10 + (u - u'A');
  if (u >= u'a' && u <= u'f') return 16 + (u - u'a');
  return -1;
}

std::size_t Key(QStringView digits, int phase) {
  const int second = digits.size() > 1 ? Symbol(digits[1]) : kNoSecond;
  return (std::size_t(Symbol(digits[0])) * (kSymbols + 1) + std::size_t(second)) * kPhases +
         std::size_t(phase);
}

std::uint64_t Hash(const uchar* bytes, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

}  // namespace

HexSprites::HexSprites(const QFont& font, qreal pitch, int ascent)
    : pitch_(pitch), ascent_(ascent) {
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return;
  const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUtf16(kDigits));
  if (glyphs.size() != kSymbols) return;
  // Pairs step a cell a digit; a font whose letters are wider than its figures draws them apart.
  const QFontMetricsF metrics(font);
  for (const char16_t c : std::u16string_view(kDigits)) {
    if (qAbs(metrics.horizontalAdvance(QChar(c)) - pitch) >= 0.01) return;
  }
  qreal left = std::numeric_limits<qreal>::max(), right = -left, top = left, bottom = -left;
  for (const quint32 glyph : glyphs) {
    if (glyph == 0) return;
    const QRectF ink = raw.boundingRect(glyph);
    left = std::min(left, ink.left());
    right = std::max(right, ink.right());
    top = std::min(top, ink.top());
    bottom = std::max(bottom, ink.bottom());
  }
  if (!(left < right && top < bottom)) return;
  // From the whole pixel at or before the first digit's origin: it may start up to a pixel later.
  left_ = int(std::floor(left)) - kMargin;
  for (int n = 1; n <= 2; ++n)
    right_[n - 1] = int(std::ceil((n - 1) * pitch + 1 + right)) + kMargin;
  top_ = ascent + int(std::floor(top)) - kMargin;
  bottom_ = ascent + int(std::ceil(bottom)) + kMargin;
  // Pairs a space apart, and a lone digit and a pair.
  boxes_apart_ = right_[1] - left_ < int(std::floor(3 * pitch)) &&
                 right_[0] - left_ < int(std::floor(2 * pitch));
  usable_ = true;
  ClassifyPhases(font);
}

// Qt renders a glyph at only a few sub-pixel places, so most 64ths draw a
// pair alike; a sprite kept for one serves its whole class, and a pane fills
// the cache that many times sooner. Told apart by drawing every digit as
// both halves of a pair at each 64th.
void HexSprites::ClassifyPhases(const QFont& font) {
  constexpr int kStride = 32;
  const int height = bottom_ - top_;
  std::vector<QImage> seen;
  QGlyphRun run;
  run.setRawFont(QRawFont::fromFont(font));
  std::vector<quint32> indexes;
  std::vector<QPointF> positions;
  const QList<quint32> glyphs = run.rawFont().glyphIndexesForString(QString::fromUtf16(kDigits));
  for (qsizetype k = 0; k < glyphs.size(); ++k) {
    indexes.insert(indexes.end(), 2, glyphs[k]);
    positions.emplace_back(qreal(k * kStride), 0);
    positions.emplace_back(qreal(k * kStride) + pitch_, 0);
  }
  run.setRawData(indexes.data(), positions.data(), int(indexes.size()));
  for (int phase = 0; phase < kPhases; ++phase) {
    QImage probe(int(glyphs.size()) * kStride + kStride, height,
                 QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::white);
    {
      QPainter painter(&probe);
      painter.setPen(Qt::black);
      painter.drawGlyphRun(QPointF(-left_ + qreal(phase) / kPhases, ascent_ - top_), run);
    }
    const auto same = std::find(seen.begin(), seen.end(), probe);
    phase_class_[std::size_t(phase)] = int(same - seen.begin());
    if (same == seen.end()) seen.push_back(std::move(probe));
  }
}

// The image a painter draws straight onto, moved by whole pixels and
// blending as a copy would; null for any other.
QImage* HexSprites::PlainImage(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  // Written behind the painter's back: the painter's own buffer, a 32-bit word a pixel.
  if (!image->isDetached() || image->devicePixelRatio() != 1 || image->depth() != 32) {
    return nullptr;
  }
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
      t.dy() != std::floor(t.dy()))
    return nullptr;
  if (painter.hasClipping() || painter.opacity() != 1 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return nullptr;
  return image;
}

bool HexSprites::Begin(QPainter& painter, QPoint filled, QColor text) {
  End();
  if (!usable_) return false;
  QImage* image = PlainImage(painter);
  if (!image) return false;
  QPaintEngine* engine = painter.paintEngine();
  const QTransform t = painter.deviceTransform();
  const QRegion clip = engine->systemClip();
  if (clip.rectCount() > 1) return false;
  offset_ = QPoint(int(t.dx()), int(t.dy()));
  allowed_ = image->rect();
  if (!clip.isEmpty()) allowed_ &= clip.boundingRect();
  const QPoint at = filled + offset_;
  if (!allowed_.contains(at)) return false;

  const std::uint32_t base =
      reinterpret_cast<const std::uint32_t*>(image->constScanLine(at.y()))[at.x()];
  if (image->format() != format_ || text != text_ || base != base_) {
    Forget();
    format_ = image->format();
    base_ = base;
    text_ = text;
  }
  background_.assign(std::size_t(image->width()), base);
  image_ = image;
  bits_ = image->bits();
  line_bytes_ = image->bytesPerLine();
  return true;
}

void HexSprites::End() {
  image_ = nullptr;
  bits_ = nullptr;
}

bool HexSprites::Draw(QPainter& painter, qreal x, int y, QStringView run, AsciiGlyphs& glyphs) {
  if (!image_) return false;
  // Drawn here whole or not at all, so the run is looked over first.
  qsizetype first = -1, last = -1;  // where the first and the last digits start
  for (qsizetype k = 0, digits = 0; k <= run.size(); ++k) {
    if (k == run.size() || run[k] == u' ') {
      digits = 0;
    } else if (Symbol(run[k]) < 0 || ++digits > 2) {
      return false;
    } else if (digits == 1) {
      if (first < 0) first = k;
      last = k;
    }
  }
  if (first < 0) return true;
  const bool clean = RunClean(x, y, run, first, last);
  for (qsizetype k = first; k < run.size();) {
    if (run[k] == u' ') {
      ++k;
      continue;
    }
    const qsizetype length = k + 1 < run.size() && run[k + 1] != u' ' ? 2 : 1;
    DrawPair(painter, x + qreal(k) * pitch_, y, run.mid(k, length), glyphs, clean);
    k += length;
  }
  return true;
}

// One look at the whole run instead of one a pair: its pairs' boxes lie
// apart, so none of them draws into another's.
bool HexSprites::RunClean(qreal x, int y, QStringView run, qsizetype first, qsizetype last) const {
  if (!boxes_apart_) return false;
  const qreal from = (x + qreal(first) * pitch_ + offset_.x()) * kPhases;
  const qreal to = (x + qreal(last) * pitch_ + offset_.x()) * kPhases;
  if (qreal(std::int64_t(from)) != from || qreal(std::int64_t(to)) != to) return false;
  const int last_length = last + 1 < run.size() && run[last + 1] != u' ' ? 2 : 1;
  const QRect span = DeviceBox(std::int64_t(from), y + offset_.y(), 1) |
                     DeviceBox(std::int64_t(to), y + offset_.y(), last_length);
  return allowed_.contains(span) && Clean(span);
}

// As the pane draws a run of them: as glyphs on the cell grid where the font
// gives its digits the grid's pitch, else through the text layout.
void HexSprites::DrawItself(QPainter& painter, QPointF origin, QStringView digits,
                            AsciiGlyphs& glyphs) {
  if (!glyphs.Draw(painter, origin, digits)) painter.drawText(origin, digits.toString());
}

void HexSprites::DrawPair(QPainter& painter, qreal x, int y, QStringView digits,
                          AsciiGlyphs& glyphs, bool clean) {
  const QPointF origin(x, y + ascent_);
  // A place between Qt's 64ths would be drawn apart from the sprite kept for its 64th.
  const qreal scaled = (x + offset_.x()) * kPhases;
  const auto fixed = std::int64_t(scaled);
  if (qreal(fixed) != scaled) {
    DrawItself(painter, origin, digits, glyphs);
    return;
  }
  const QRect box = DeviceBox(fixed, y + offset_.y(), int(digits.size()));
  if (!clean && (!allowed_.contains(box) || !Clean(box))) {
    DrawItself(painter, origin, digits, glyphs);
    return;
  }
  const std::size_t key = Key(digits, phase_class_[std::size_t(fixed & (kPhases - 1))]);
  if (const Slot slot = slots_[key]) {
    Copy(slot, box);
    return;
  }
  DrawItself(painter, origin, digits, glyphs);
  Keep(key, int(digits.size()), box);
}

QRect HexSprites::InkBox(qreal x, int y, int length) const {
  return DeviceBox(std::int64_t(std::floor(x * kPhases)), y, length);
}

QRect HexSprites::DeviceBox(std::int64_t fixed_x, int y, int length) const {
  const int whole = int(fixed_x >> 6);
  return QRect(QPoint(whole + left_, y + top_),
               QPoint(whole + right_[length - 1] - 1, y + bottom_ - 1));
}

std::uint32_t* HexSprites::Row(int y) const {
  return reinterpret_cast<std::uint32_t*>(bits_ + qsizetype(y) * line_bytes_);
}

bool HexSprites::Clean(const QRect& box) const {
  const std::size_t row_bytes = std::size_t(box.width()) * sizeof(std::uint32_t);
  for (int y = box.top(); y <= box.bottom(); ++y) {
    if (std::memcmp(Row(y) + box.left(), background_.data(), row_bytes) != 0) return false;
  }
  return true;
}

void HexSprites::Copy(Slot slot, const QRect& box) {
  ++copies_;
  const Sprite& sprite = sprites_[slot - 1];
  const QRect ink = sprite.ink.translated(box.topLeft());
  const std::uint8_t* __restrict from = shades_.data() + sprite.offset;
  const std::uint32_t* __restrict palette = palette_.data();
  const int width = ink.width();
  for (int y = ink.top(); y <= ink.bottom(); ++y, from += width) {
    std::uint32_t* __restrict to = Row(y) + ink.left();
    int x = 0;
    // Four looked up before any is stored: a store may not alias the palette, but the
    // compiler cannot know.
    for (; x + 4 <= width; x += 4) {
      const std::uint32_t a = palette[from[x]], b = palette[from[x + 1]];
      const std::uint32_t c = palette[from[x + 2]], d = palette[from[x + 3]];
      to[x] = a;
      to[x + 1] = b;
      to[x + 2] = c;
      to[x + 3] = d;
    }
    for (; x < width; ++x) to[x] = palette[from[x]];
  }
}

// Only what differs from the background is kept: the box is background
// wherever a sprite is copied. A pen blended over one background gives few
// colours, so a pixel is kept as a byte that picks one of them.
void HexSprites::Keep(std::size_t key, int length, const QRect& box) {
  if (full_) return;
  QRect ink;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    const std::uint32_t* row = Row(y);
    for (int x = box.left(); x <= box.right(); ++x) {
      if (row[x] != base_) ink |= QRect(x, y, 1, 1);
    }
  }
  if (ink.isEmpty()) return;
  const std::size_t size = std::size_t(ink.width()) * std::size_t(ink.height());
  const std::size_t start = shades_.size();
  if (start + size > kHeldLimit) {
    full_ = true;
    return;
  }
  // Grown by doubling, but never past the limit.
  if (shades_.capacity() < start + size) {
    shades_.reserve(std::min(kHeldLimit, std::max(start + size, 2 * shades_.capacity())));
  }
  shades_.resize(start + size);
  std::uint8_t* to = shades_.data() + start;
  for (int y = ink.top(); y <= ink.bottom(); ++y) {
    const std::uint32_t* row = Row(y);
    for (int x = ink.left(); x <= ink.right(); ++x) {
      const int shade = Shade(row[x]);
      if (shade < 0) {
        // Text blended a channel at a time (sub-pixel text) has more
        // colours than that: the pairs kept so far stay, and Qt draws the rest.
        shades_.resize(start);
        full_ = true;
        return;
      }
      *to++ = std::uint8_t(shade);
    }
  }
  const Sprite sprite{start, ink.translated(-box.topLeft())};
  const std::uint8_t* kept = shades_.data() + start;
  const std::uint64_t hash =
      Hash(kept, size) ^ (std::uint64_t(sprite.ink.left() & 0xff) << 56 |
                          std::uint64_t(sprite.ink.top() & 0xff) << 48 |
                          std::uint64_t(ink.width()) << 40 | std::uint64_t(ink.height()) << 32);
  auto& same = by_content_[length - 1];
  for (auto [it, end] = same.equal_range(hash); it != end; ++it) {
    const Sprite& other = sprites_[it->second - 1];
    if (other.ink == sprite.ink && std::memcmp(shades_.data() + other.offset, kept, size) == 0) {
      shades_.resize(start);
      slots_[key] = it->second;
      return;
    }
  }
  sprites_.push_back(sprite);
  const auto slot = Slot(sprites_.size());
  same.emplace(hash, slot);
  slots_[key] = slot;
}

// The byte for a colour, -1 once 256 others are taken.
int HexSprites::Shade(std::uint32_t pixel) {
  const auto known = std::find(palette_.begin(), palette_.end(), pixel);
  if (known != palette_.end()) return int(known - palette_.begin());
  if (palette_.size() == 256) return -1;
  palette_.push_back(pixel);
  return int(palette_.size() - 1);
}

void HexSprites::Forget() {
  slots_.assign(kKeys, 0);
  sprites_.clear();
  shades_.clear();
  palette_.clear();
  full_ = false;
  for (auto& same : by_content_) same.clear();
}
