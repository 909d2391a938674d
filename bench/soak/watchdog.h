// Ends the soak when one step of it does not come back: a hung component
// cannot report itself, so another thread does.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace soak {

class Watchdog {
 public:
  // `on_hang` runs on the watchdog's thread and must not return.
  explicit Watchdog(std::function<void(const char* step)> on_hang);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Arm(const char* step, std::chrono::seconds limit);
  void Disarm() { deadline_ns_ = 0; }

 private:
  void Watch();

  std::function<void(const char*)> on_hang_;
  std::atomic<const char*> step_{""};
  std::atomic<long long> deadline_ns_{0};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace soak
