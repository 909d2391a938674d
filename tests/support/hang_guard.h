// For a call that either returns or blocks for ever, which no assertion after
// it could catch: ends the test program with a message when the guarded scope
// has not been left by its deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

// Far beyond any time-out a call under test waits for, on a loaded machine.
inline constexpr std::chrono::seconds kHangDeadline{60};

class HangGuard {
 public:
  explicit HangGuard(std::string what, std::chrono::milliseconds deadline = kHangDeadline);
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace test_support
