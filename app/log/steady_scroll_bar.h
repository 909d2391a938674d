// A scroll bar that repaints only when what it shows changes. A log growing
// a line at a time moves the bar's range at every refresh, while its handle,
// long since at its shortest and at the bottom, stays where it is.
#pragma once

#include <QRect>
#include <QScrollBar>
#include <optional>

class SteadyScrollBar : public QScrollBar {
 public:
  explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr)
      : QScrollBar(orientation, parent) {}

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the style draws from: the handle, and arrows that turn off at the ends.
  struct Look {
    QRect handle;
    bool at_minimum;
    bool at_maximum;
    bool empty;
    bool operator==(const Look&) const = default;
  };
  Look Current() const;

  std::optional<Look> painted_;
  bool check_posted_ = false;
};
