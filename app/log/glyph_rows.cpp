/*
 * Maps printable ASCII to glyph indexes once, at construction, then paints runs through that
 * table. Take fills the index and position arrays and DrawTaken hands them to Qt, so DrawTaken
 * needs a Take that returned true just before it.
 */
#include "app/log/glyph_rows.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastPrintable = 0x7e;

bool LeavesNoInk(const QRawFont& raw, quint32 glyph) {
  if (!raw.pathForGlyph(glyph).isEmpty()) return false;
  // Whatever the map's format, a zero is no coverage.
  const QImage alpha = raw.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
  // Scan lines are padded to four bytes; a 5-pixel line at 8 bits checks 5 bytes, not 8.
  const qsizetype line_bytes = qsizetype(alpha.width()) * alpha.depth() / 8;
  for (int y = 0; y < alpha.height(); ++y) {
    const uchar* line = alpha.constScanLine(y);
    if (std::any_of(line, line + line_bytes, [](uchar b) { return b != 0; })) return false;
  }
  return true;
}

}  // namespace

AsciiGlyphs::AsciiGlyphs(const QFont& font, qreal pitch)
    : raw_(QRawFont::fromFont(font)), pitch_(pitch) {
  if (!raw_.isValid()) return;
  QString printable;
  for (char16_t c = kFirstPrintable; c <= kLastPrintable; ++c) printable += QChar(c);
  const QList<quint32> indexes = raw_.glyphIndexesForString(printable);
  // Indexes are matched to characters by position, so a differing count leaves the table zero and
  // Take refuses every character.
  if (indexes.size() != printable.size()) return;
  const QFontMetricsF metrics(font);
  for (qsizetype k = 0; k < printable.size(); ++k) {
    if (qAbs(metrics.horizontalAdvance(printable[k]) - pitch) < 0.01) {
      glyphs_[kFirstPrintable + k] = indexes[k];
    }
  }
  skip_spaces_ = glyphs_[u' '] != 0 && LeavesNoInk(raw_, glyphs_[u' ']);
  run_.setRawFont(raw_);
}

bool AsciiGlyphs::Take(QStringView run) {
  if (qsizetype(indexes_.size()) < run.size()) {
    indexes_.resize(size_t(run.size()));
    positions_.resize(size_t(run.size()));
  }
  int taken = 0;
  for (qsizetype k = 0; k < run.size(); ++k) {
    const char16_t c = run[k].unicode();
    // The range test comes first, keeping the lookup inside the 128 entries.
    if (c > kLastPrintable || glyphs_[c] == 0) return false;
    if (c == u' ' && skip_spaces_) continue;
    indexes_[size_t(taken)] = glyphs_[c];
    // Placed by k, not taken: in "A B" at pitch 8, B lands at 16 even when the space is skipped.
    positions_[size_t(taken)] = QPointF(qreal(k) * pitch_, 0);
    ++taken;
  }
  taken_ = taken;
  return true;
}

void AsciiGlyphs::DrawTaken(QPainter& painter, QPointF origin) {
  if (taken_ == 0) return;
  // Qt keeps these pointers without copying, so they are set again after Take may have reallocated
  // the arrays.
  run_.setRawData(indexes_.data(), positions_.data(), taken_);
  painter.drawGlyphRun(origin, run_);
}

bool AsciiGlyphs::Draw(QPainter& painter, QPointF origin, QStringView run) {
  if (!Take(run)) return false;
  DrawTaken(painter, origin);
  return true;
}
