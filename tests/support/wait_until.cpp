/*
 * Polls a condition against a deadline on the steady clock, which changes of the system time do
 * not move.
 */
#include "tests/support/wait_until.h"

#include <thread>

namespace test_support {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& between) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Looked at after `done`, which is therefore checked once even with a zero timeout.
    if (std::chrono::steady_clock::now() > end) return false;
    if (between)
      between();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace test_support
