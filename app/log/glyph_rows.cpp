/*
 * Draws runs of printable ASCII from a table of glyph indexes that the constructor fills once.
 * Draw looks up each character and gives up on the whole run if one has no entry.
 */
#include "app/log/glyph_rows.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastPrintable = 0x7e;

}  // namespace

AsciiGlyphs::AsciiGlyphs(const QFont& font, qreal pitch)
    : raw_(QRawFont::fromFont(font)), pitch_(pitch) {
  // Returning early leaves the table all zero, so Draw turns down any run that has characters.
  if (!raw_.isValid()) return;
  QString printable;
  for (char16_t c = kFirstPrintable; c <= kLastPrintable; ++c) printable += QChar(c);
  const QList<quint32> indexes = raw_.glyphIndexesForString(printable);
  if (indexes.size() != printable.size()) return;
  const QFontMetricsF metrics(font);
  for (qsizetype k = 0; k < printable.size(); ++k) {
    // At a pitch of 8, an advance of 8.005 is accepted and 8.02 is not.
    if (qAbs(metrics.horizontalAdvance(printable[k]) - pitch) < 0.01) {
      glyphs_[kFirstPrintable + k] = indexes[k];
    }
  }
  run_.setRawFont(raw_);
}

bool AsciiGlyphs::Draw(QPainter& painter, QPointF origin, QStringView run) {
  QList<quint32> indexes(run.size());
  QList<QPointF> positions(run.size());
  for (qsizetype k = 0; k < run.size(); ++k) {
    const char16_t c = run[k].unicode();
    // The range test must come first, as it keeps the index inside the table. Nothing has been
    // painted yet when this returns.
    if (c > kLastPrintable || glyphs_[c] == 0) return false;
    indexes[k] = glyphs_[c];
    positions[k] = QPointF(k * pitch_, 0);
  }
  run_.setGlyphIndexes(indexes);
  run_.setPositions(positions);
  painter.drawGlyphRun(origin, run_);
  return true;
}
