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
#include <vector>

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
  // Draw in two steps, for a caller that paints a background only under a
  // run drawn here: Take says what Draw would, DrawTaken then draws that run.
  bool Take(QStringView run);
  void DrawTaken(QPainter& painter, QPointF origin);

 private:
  QRawFont raw_;
  qreal pitch_;
  // Glyph index by code unit, 0 where there is none to draw.
  std::array<quint32, 128> glyphs_{};
  // A space whose glyph leaves no ink is left out of the run: in a hex row
  // it is every third cell, and Qt looks each glyph up in its cache.
  bool skip_spaces_ = false;
  // The taken run, kept between paints so that drawing allocates nothing.
  std::vector<quint32> indexes_;
  std::vector<QPointF> positions_;
  int taken_ = 0;
  QGlyphRun run_;
};
