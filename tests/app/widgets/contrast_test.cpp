// Each button's caption must stay readable whatever palette the desktop
// gives: its label against its own background, measured from the pixels,
// at least 4.5 to 1 (WCAG AA), in every state the style sheet styles.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <cmath>
#include <map>

#include "tests/app/console_fixture.h"

namespace {

double Luminance(QColor c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(QColor a, QColor b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The background is the commonest colour inside the border; the label is
// the pixel that stands out most from it (the core of a glyph stroke).
double LabelContrast(QWidget* button) {
  const QImage image = button->grab().toImage();
  std::map<QRgb, int> counts;
  const int inset = 4;
  for (int y = inset; y < image.height() - inset; ++y)
    for (int x = inset; x < image.width() - inset; ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (const auto& [rgb, n] : counts) {
    if (n > most) most = n, background = rgb;
  }
  double best = 1.0;
  for (const auto& [rgb, n] : counts)
    best = std::max(best, Contrast(QColor(rgb), QColor(background)));
  return best;
}

QPalette DarkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  p.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Highlight, QColor(0x3c, 0x7f, 0xd6));
  return p;
}

class ContrastTest : public ConsoleTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(std::string(GetParam()) == "dark"
                                 ? DarkPalette()
                                 : QApplication::style()->standardPalette());
    CreateWindow();
    form_->show();
  }
  void TearDown() override { QApplication::setPalette(saved_); }
  QPalette saved_;
};

TEST_P(ContrastTest, EveryButtonLabelStandsOutFromItsBackground) {
  for (QPushButton* button : {form_->CornerButton1, form_->CornerButton2, form_->CornerButton3}) {
    const QString caption = button->text();
    EXPECT_GE(LabelContrast(button), 4.5) << caption.toStdString() << " normal";
    // Pressed: the button is held down while it is grabbed.
    button->setDown(true);
    EXPECT_GE(LabelContrast(button), 4.5) << caption.toStdString() << " pressed";
    button->setDown(false);
    button->setEnabled(false);
    EXPECT_GE(LabelContrast(button), 4.5) << caption.toStdString() << " disabled";
    button->setEnabled(true);
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, ContrastTest, ::testing::Values("light", "dark"));

}  // namespace
