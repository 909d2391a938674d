/*
 * A polling thread calls the handler with the armed step's name once its deadline has passed.
 */
#include "bench/soak/watchdog.h"

namespace soak {

namespace {

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Watchdog::Watchdog(std::function<void(const char* step)> on_hang)
    : on_hang_(std::move(on_hang)), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  quit_ = true;
  thread_.join();
}

void Watchdog::Arm(const char* step, std::chrono::seconds limit) {
  // Stored first: Watch reads the deadline first, so a new deadline never goes with an older step.
  step_ = step;
  deadline_ns_ = NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
}

void Watchdog::Watch() {
  while (!quit_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Read once: a Disarm between two reads would make 0 look expired.
    const long long deadline = deadline_ns_;
    if (deadline != 0 && NowNs() > deadline) on_hang_(step_);
  }
}

}  // namespace soak
