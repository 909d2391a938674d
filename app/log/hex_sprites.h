// Hex pairs copied as the pixels Qt drew for them once. A pane of hex rows
// is the same 256 pairs over and over at a few sub-pixel offsets, and
// blending their glyphs again on every paint is most of what a paint costs.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QStringView>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class AsciiGlyphs;
class QPainter;

class HexSprites {
 public:
  // Cells `pitch` apart, the baseline `ascent` below a row's top.
  HexSprites(const QFont& font, qreal pitch, int ascent);

  // Brackets one paint, called once the background is filled; says whether
  // pixels may be copied on this painter at all: only straight onto an
  // image, moved by whole pixels, inside one clip rectangle.
  bool Begin(QPainter& painter, QPoint filled, QColor text);
  void End();

  // Draws `run`, hex pairs (or a lone digit) between spaces, from `x` in the
  // row whose top is `y`, in the painter's pen, which is Begin's `text`.
  // A pair whose place holds only background is copied from what Qt drew
  // for it before, or drawn by `glyphs` and kept; any other pair is drawn.
  // False, having drawn nothing, for a run that holds anything else.
  bool Draw(QPainter& painter, qreal x, int y, QStringView run, AsciiGlyphs& glyphs);

  // Where drawing `length` digits from `x` may leave ink, in the row whose
  // top is `y`; in the painter's own coordinates.
  QRect InkBox(qreal x, int y, int length) const;
  size_t HeldBytes() const {
    return shades_.capacity() + slots_.capacity() * sizeof(Slot) +
           sprites_.capacity() * sizeof(Sprite) + palette_.capacity() * sizeof(std::uint32_t);
  }
  // Pairs copied so far.
  std::uint64_t Copies() const { return copies_; }

 private:
  using Slot = std::uint32_t;  // 0, or 1 + which sprite
  struct Sprite {
    std::size_t offset;  // of its shades
    QRect ink;           // within the box
  };
  void ClassifyPhases(const QFont& font);
  static QImage* PlainImage(QPainter& painter);
  static void DrawItself(QPainter& painter, QPointF origin, QStringView digits,
                         AsciiGlyphs& glyphs);
  bool RunClean(qreal x, int y, QStringView run, qsizetype first, qsizetype last) const;
  // `clean`: its box is known to hold only background.
  void DrawPair(QPainter& painter, qreal x, int y, QStringView digits, AsciiGlyphs& glyphs,
                bool clean);
  // From a place in 64ths of a pixel.
  QRect DeviceBox(std::int64_t fixed_x, int y, int length) const;
  std::uint32_t* Row(int y) const;
  bool Clean(const QRect& box) const;
  void Copy(Slot slot, const QRect& box);
  void Keep(std::size_t key, int length, const QRect& box);
  int Shade(std::uint32_t pixel);
  void Forget();

  qreal pitch_;
  int ascent_;
  bool usable_ = false;
  bool boxes_apart_ = false;
  // Ink of any digit, from its origin's whole pixel and the row's top.
  int left_ = 0, top_ = 0, bottom_ = 0;
  int right_[2] = {0, 0};  // past the ink of one digit, of two

  // The paint in progress.
  QImage* image_ = nullptr;
  uchar* bits_ = nullptr;
  qsizetype line_bytes_ = 0;
  QPoint offset_;
  QRect allowed_;
  std::vector<std::uint32_t> background_;  // a row of it as wide as the image

  // What the sprites were drawn on and with; another paints them afresh.
  QImage::Format format_ = QImage::Format_Invalid;
  std::uint32_t base_ = 0;
  QColor text_;
  // Which 64ths of a pixel Qt draws alike.
  std::array<int, 64> phase_class_{};
  // By digits and the class of the 64th the first one starts at.
  std::vector<Slot> slots_;
  std::vector<Sprite> sprites_;
  std::vector<std::uint8_t> shades_;  // a byte a pixel, into the palette
  std::vector<std::uint32_t> palette_;
  bool full_ = false;  // no more is kept until the sprites start again
  std::uint64_t copies_ = 0;
  // The same pixels are kept once: most sub-pixel offsets draw alike.
  std::unordered_multimap<std::uint64_t, Slot> by_content_[2];
};
