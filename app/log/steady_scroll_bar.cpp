#include "app/log/steady_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

void SteadyScrollBar::sliderChange(SliderChange change) {
  const bool moves = change == SliderRangeChange || change == SliderValueChange;
  // A bar that shows itself on each move must be told of every one.
  const bool transient = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
  if (!moves || transient) return QScrollBar::sliderChange(change);
  // A refresh moves the range, then the value back to the end: what shows is
  // judged once both are done.
  if (check_posted_) return;
  check_posted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        check_posted_ = false;
        if (painted_ != Current()) update();
      },
      Qt::QueuedConnection);
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  painted_ = Current();
}

SteadyScrollBar::Look SteadyScrollBar::Current() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle =
      style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  return Look{handle, value() == minimum(), value() == maximum(), minimum() == maximum()};
}
