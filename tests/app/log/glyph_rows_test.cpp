/*
 * Holds AsciiGlyphs to the output of QPainter's drawText, pixel for pixel, on printable ASCII, and
 * expects it to refuse other text and leave the image untouched. The fixture takes font, cell
 * width, row height and palette from one LogView. Each accepted text is painted twice, on equal
 * blanks with the same pen and baseline, and the two images are compared.
 */
#include "app/log/glyph_rows.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/log/log_store.h"
#include "app/log/log_view.h"

namespace {

// The font and pitch the view draws with, and its colours.
class AsciiGlyphsTest : public ::testing::Test {
 protected:
  QImage Blank(QColor background) const {
    // Three rows high with the text in the middle one, so ink that strays above or below its row
    // is still compared.
    QImage image(560, 3 * view_.RowHeight(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
  }
  QPointF Baseline(int col) const {
    return QPointF(LogView::kPad + col * view_.CellWidth(), view_.RowHeight() + ascent_);
  }

  // Declaration order matters: the view is built on the store, and the glyphs and ascent are
  // computed from the view.
  LogStore store_;
  LogView view_{store_};
  AsciiGlyphs glyphs_{view_.font(), view_.CellWidth()};
  int ascent_ = qCeil(QFontMetricsF(view_.font()).ascent());
};

// Both images must have the same size, since the bounds come from the first alone.
int DifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  }
  return differing;
}

struct RowCase {
  const char* name;
  const char16_t* text;
  int col;  // cells are a fraction of a pixel wide: each column starts off the pixel grid
            // differently
  bool selected;
};

TEST_F(AsciiGlyphsTest, DrawPrintableRowsPixelForPixelAsTheTextLayout) {
  QString every_printable;
  for (char16_t c = 0x20; c <= 0x7e; ++c) every_printable += QChar(c);
  // Owns the characters that two of the cases point into, so it must outlive the loop.
  const std::u16string all = every_printable.toStdU16String();
  const RowCase cases[] = {
      {"a hex row", u"5A 00 FF 7E 0D 0A 3C 41 5A 00 FF 7E 0D 0A 3C 41 ", 0, false},
      {"a hex row, selected, off the grid", u"5A 00 FF 7E 0D 0A 3C 41 ", 7, true},
      {"a stamp and text", u"2024-03-05 14:07:09.042: hello, {world} ~`|_", 3, false},
      {"the stamp selected", u"14:07:09.042", 11, true},
      {"every printable character", all.c_str(), 1, false},
      {"every printable character, selected", all.c_str(), 5, true},
      {"one character", u"W", 33, true},
      {"spaces before, between and after", u"   5A  0   F  ", 9, false},
  };
  const QPalette pal = view_.palette();
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor background = pal.color(c.selected ? QPalette::Highlight : QPalette::Base);
    const QColor pen = pal.color(c.selected ? QPalette::HighlightedText : QPalette::Text);
    const QString text = QString::fromUtf16(c.text);
    QImage laid_out = Blank(background);
    QImage glyphs = Blank(background);
    {
      QPainter painter(&laid_out);
      painter.setFont(view_.font());
      painter.setPen(pen);
      painter.drawText(Baseline(c.col), text);
    }
    {
      QPainter painter(&glyphs);
      painter.setFont(view_.font());
      painter.setPen(pen);
      ASSERT_TRUE(glyphs_.Draw(painter, Baseline(c.col), text));
    }
    // Two empty images would also match, so the reference must first show some ink.
    ASSERT_GT(DifferingPixels(laid_out, Blank(background)), 0) << "the layout drew nothing";
    EXPECT_EQ(DifferingPixels(glyphs, laid_out), 0);
  }
}

TEST_F(AsciiGlyphsTest, LeaveEverythingButPrintableAsciiToTheTextLayout) {
  const char16_t* const cases[] = {u"ab\u00ffcd", u"5A \u6536", u"a\tb",
                                   u"x\u2400",    u"\u007f",    u"ok\u00e9"};
  for (const char16_t* text : cases) {
    SCOPED_TRACE(QString::fromUtf16(text).toStdString());
    const QImage blank = Blank(Qt::white);
    // Shares pixels with the blank until painting detaches it, so the blank stays a valid
    // reference.
    QImage image = blank;
    QPainter painter(&image);
    painter.setPen(Qt::black);
    EXPECT_FALSE(glyphs_.Draw(painter, Baseline(0), QString::fromUtf16(text)));
    painter.end();
    EXPECT_EQ(DifferingPixels(image, blank), 0);
  }
}

}  // namespace
