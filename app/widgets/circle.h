// The round open/closed indicator: a radial gradient from a white centre to
// the state colour at the rim, with a thin black outline.
#pragma once

#include <QColor>
#include <QWidget>

class TCircle : public QWidget {
 public:
  explicit TCircle(QWidget* parent = nullptr);

  // The rim's stop only; the centre stays white.
  QRgb FillColor() const { return fill_; }
  void SetFillColor(QRgb argb);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb fill_ = 0xFF000000u;
};
