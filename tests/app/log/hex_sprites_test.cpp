#include "app/log/hex_sprites.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <functional>

#include "app/log/glyph_rows.h"
#include "app/log/log_store.h"
#include "app/log/log_view.h"

namespace {

// The view's font and pitch, and an image standing in for its pane.
class HexSpritesTest : public ::testing::Test {
 protected:
  static constexpr int kRowTop = 20;

  static QImage Pane(QColor background = Qt::white, int width = 400) {
    QImage image(width, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
  }
  // `run` drawn on `pane` as the view does, or by the glyphs alone.
  bool WithSprites(QImage& pane, qreal x, const QString& run, QColor pen = Qt::black,
                   const std::function<void(QPainter&)>& set_up = {}) {
    QPainter painter(&pane);
    if (set_up) set_up(painter);
    painter.setPen(pen);
    if (!sprites_.Begin(painter, QPoint(0, 0), pen)) return false;
    const bool drawn = sprites_.Draw(painter, x, kRowTop, run, glyphs_);
    sprites_.End();
    return drawn;
  }
  void WithGlyphs(QImage& pane, qreal x, const QString& run, QColor pen = Qt::black) {
    QPainter painter(&pane);
    painter.setPen(pen);
    ASSERT_TRUE(glyphs_.Draw(painter, QPointF(x, kRowTop + ascent_), run));
  }

  LogStore store_;
  LogView view_{store_};
  qreal pitch_ = view_.CellWidth();
  int ascent_ = qCeil(QFontMetricsF(view_.font()).ascent());
  AsciiGlyphs glyphs_{view_.font(), pitch_};
  HexSprites sprites_{view_.font(), pitch_, ascent_};
};

int DifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  }
  return differing;
}

// Where a pair may leave ink is where the pane must hold only background for
// a copy; ink outside it would go missing from the copies.
TEST_F(HexSpritesTest, EveryDigitAtEverySubPixelPlaceLeavesItsInkInsideItsBox) {
  for (const QChar d : QStringLiteral("0123456789ABCDEFabcdef")) {
    // Each digit alone, and as either half of a pair.
    for (const QString& drawn : {QString(d), QString(2, d), QString(d) + '8', '8' + QString(d)}) {
      for (int phase = 0; phase < 64; ++phase) {
        SCOPED_TRACE(drawn.toStdString() + " at " + std::to_string(phase) + "/64");
        const qreal x = 20 + phase / 64.0;
        QImage pane = Pane(Qt::white, 80);
        WithGlyphs(pane, x, drawn);
        QRect ink;
        for (int y = 0; y < pane.height(); ++y) {
          for (int px = 0; px < pane.width(); ++px) {
            if (pane.pixel(px, y) != QColor(Qt::white).rgba()) ink |= QRect(px, y, 1, 1);
          }
        }
        ASSERT_FALSE(ink.isEmpty());
        const QRect box = sprites_.InkBox(x, kRowTop, int(drawn.size()));
        EXPECT_TRUE(box.contains(ink))
            << "ink " << ink.left() << ".." << ink.right() << ", " << ink.top() << ".."
            << ink.bottom() << " box " << box.left() << ".." << box.right() << ", " << box.top()
            << ".." << box.bottom();
      }
    }
  }
}

struct DirtCase {
  const char* name;
  QRect dirt;  // from the first cell's whole pixel and the row's top
  int copied;  // pairs of the three
};

// A pair lands on something drawn before it (a selection's edge, a wide
// character's ink): Qt blends it over that, so it is drawn, not copied.
TEST_F(HexSpritesTest, APairIsCopiedOnlyOntoBackground) {
  const qreal x = 50 + 17 / 64.0;
  const QString run = QStringLiteral("5A 00 FF");
  const int cell = int(pitch_);
  QImage kept = Pane();
  ASSERT_TRUE(WithSprites(kept, x, run));  // drawn, and kept
  const DirtCase cases[] = {
      {"nothing there", QRect(), 3},
      {"a pixel under the first pair's ink", QRect(4, 8, 1, 1), 2},
      {"a pixel under the last pair's ink", QRect(6 * cell + 5, 8, 1, 1), 2},
      {"a column at the middle pair's left edge", QRect(3 * cell + 1, 0, 1, 20), 2},
      {"a pixel in the space between two pairs", QRect(21, 8, 1, 1), 3},
      {"a row just above the ink", QRect(0, 1, 80, 1), 0},
      {"something well beside it", QRect(200, 0, 5, 20), 3},
  };
  for (const DirtCase& c : cases) {
    SCOPED_TRACE(c.name);
    QImage expected = Pane();
    if (!c.dirt.isNull()) {
      QPainter(&expected).fillRect(c.dirt.translated(int(x), kRowTop), Qt::red);
    }
    QImage shown = expected;
    WithGlyphs(expected, x, run);
    const std::uint64_t copies = sprites_.Copies();
    ASSERT_TRUE(WithSprites(shown, x, run));
    EXPECT_EQ(sprites_.Copies() - copies, std::uint64_t(c.copied));
    EXPECT_EQ(DifferingPixels(shown, expected), 0);
  }
}

// Kept pixels hold the colours they were drawn in: another pen or background
// draws them afresh.
TEST_F(HexSpritesTest, ANewPenOrBackgroundDrawsThePairsAfresh) {
  const QString run = QStringLiteral("00 5A FF 7");
  struct Look {
    QColor background, pen;
  };
  for (const Look& look : {Look{Qt::white, Qt::black}, Look{Qt::white, Qt::blue},
                           Look{Qt::yellow, Qt::blue}, Look{Qt::white, Qt::black}}) {
    for (int paint = 0; paint < 2; ++paint) {
      QImage expected = Pane(look.background);
      WithGlyphs(expected, 30, run, look.pen);
      QImage shown = Pane(look.background);
      const std::uint64_t copies = sprites_.Copies();
      ASSERT_TRUE(WithSprites(shown, 30, run, look.pen));
      EXPECT_EQ(sprites_.Copies() > copies, paint == 1);
      EXPECT_EQ(DifferingPixels(shown, expected), 0);
    }
  }
}

// Copies are straight onto the pixels; any painter they would not show the
// same on draws everything itself.
TEST_F(HexSpritesTest, APainterThatWouldShowCopiesOtherwiseDrawsItAll) {
  const std::pair<const char*, std::function<void(QPainter&)>> cases[] = {
      {"scaled", [](QPainter& p) { p.scale(2, 2); }},
      {"moved by half a pixel", [](QPainter& p) { p.translate(0.5, 0); }},
      {"clipped", [](QPainter& p) { p.setClipRect(QRect(0, 0, 60, 60)); }},
      {"half opaque", [](QPainter& p) { p.setOpacity(0.5); }},
      {"another composition",
       [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Xor); }},
  };
  for (const auto& [name, set_up] : cases) {
    SCOPED_TRACE(name);
    QImage pane = Pane();
    EXPECT_FALSE(WithSprites(pane, 30, QStringLiteral("5A"), Qt::black, set_up));
  }
}

struct ClipCase {
  const char* name;
  QRegion region;
  bool drawn;  // by the sprites, or refused
};

// A paint of part of the pane may draw only there: pairs are copied inside
// its one rectangle and drawn clipped at its edges; a region of several is
// left to Qt.
TEST_F(HexSpritesTest, CopiesStayInsideThePaintedRegion) {
  const QString run = QStringLiteral("5A 00 FF 7E 0D 41");
  QImage kept = Pane();
  ASSERT_TRUE(WithSprites(kept, 30, run));
  const ClipCase cases[] = {
      {"one rectangle through two pairs", QRegion(45, 0, 60, 60), true},
      {"one rectangle round the whole run", QRegion(0, 0, 300, 60), true},
      {"two rectangles", QRegion(0, 0, 45, 60) + QRegion(80, 0, 200, 60), false},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    QImage expected = Pane(), shown = Pane();
    expected.paintEngine()->setSystemClip(c.region);
    shown.paintEngine()->setSystemClip(c.region);
    WithGlyphs(expected, 30, run);
    const std::uint64_t copies = sprites_.Copies();
    {
      QPainter painter(&shown);
      painter.setPen(Qt::black);
      // As the pane does, with a pixel of what the paint filled.
      const bool begun = sprites_.Begin(painter, c.region.boundingRect().topLeft(), Qt::black);
      EXPECT_EQ(begun && sprites_.Draw(painter, 30, kRowTop, run, glyphs_), c.drawn);
      sprites_.End();
    }
    if (!c.drawn) continue;
    EXPECT_GT(sprites_.Copies(), copies);
    EXPECT_EQ(DifferingPixels(shown, expected), 0);
  }
}

// Pairs step a cell a digit: in a font whose letters are wider or narrower
// than its figures, "A5" drawn as one run would not put the 5 a cell on.
TEST_F(HexSpritesTest, AFontWhoseDigitsAreNotAllOneCellWideCopiesNothing) {
  QFont proportional(QStringLiteral("DejaVu Sans"));
  proportional.setPixelSize(13);
  const QFontMetricsF metrics(proportional);
  const qreal pitch = metrics.horizontalAdvance(QLatin1Char('0'));
  if (qAbs(metrics.horizontalAdvance(QLatin1Char('A')) - pitch) < 0.01) {
    GTEST_SKIP() << "no proportional font here";
  }
  HexSprites sprites(proportional, pitch, qCeil(metrics.ascent()));
  QImage pane = Pane();
  QPainter painter(&pane);
  EXPECT_FALSE(sprites.Begin(painter, QPoint(0, 0), Qt::black));
}

TEST_F(HexSpritesTest, LeavesRunsThatAreNotHexPairsToTheCaller) {
  for (const char16_t* run : {u"5A0", u"5G", u"hello", u"5A-00", u"\u6536 5A"}) {
    SCOPED_TRACE(QString::fromUtf16(run).toStdString());
    QImage pane = Pane();
    EXPECT_FALSE(WithSprites(pane, 30, QString::fromUtf16(run)));
    EXPECT_EQ(DifferingPixels(pane, Pane()), 0) << "drew part of it";
  }
}

}  // namespace
