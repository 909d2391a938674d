// The longest gap between ticks of a timer that wants to run every
// millisecond: how long the event loop was held at most.
#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

class StallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    last_ = Clock::now();
    timer_.start();
  }
  // In milliseconds.
  double Stop() {
    Tick();
    timer_.stop();
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

 private:
  void Tick() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
};
