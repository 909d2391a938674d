// Rows of printable ASCII drawn straight from the font's glyphs, one per
// cell: a fixed-pitch font neither kerns nor joins them, so shaping each
// row again on every paint only costs time.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QStringView>
#include <array>

class QPainter;

class AsciiGlyphs {
 public:
  // Characters are `pitch` pixels apart: only those whose own advance is
  // the pitch are drawn here, so each lands where the text layout puts it.
  AsciiGlyphs(const QFont& font, qreal pitch);

  // Draws `run` with its baseline from `origin`, in the painter's pen. Draws
  // nothing and says false when a character is not printable ASCII, or the
  // font lacks its glyph or gives it another advance: such a run wants the
  // full text layout.
  bool Draw(QPainter& painter, QPointF origin, QStringView run);

 private:
  QRawFont raw_;
  qreal pitch_;
  // Glyph index by code unit, 0 where there is none to draw.
  std::array<quint32, 128> glyphs_{};
  QGlyphRun run_;
};
