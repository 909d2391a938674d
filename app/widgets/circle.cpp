/*
 * Paints a gradient disc whose rim colour is stored state; changing it schedules a repaint.
 */
#include "app/widgets/circle.h"

#include <QPainter>
#include <QRadialGradient>

TCircle::TCircle(QWidget* parent) : QWidget(parent) {}

void TCircle::SetFillColor(QRgb argb) {
  if (fill_ == argb) return;
  fill_ = argb;
  update();
}

void TCircle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The one-pixel pen straddles the ellipse's edge, so half a pixel of inset keeps the outline
  // inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Qt counts stops from the centre outwards.
  QRadialGradient gradient(box.center(), box.width() / 2);
  gradient.setColorAt(0.0, QColor::fromRgba(0xFFFFFFFFu));
  gradient.setColorAt(1.0, QColor::fromRgba(fill_));
  painter.setBrush(gradient);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawEllipse(box);
}
