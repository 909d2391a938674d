// Waiting for a state with a deadline, never for a fixed time.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

inline constexpr std::chrono::milliseconds kStateDeadline{20000};

// Checks `done` until it holds (true) or `timeout` has passed (false).
// Between checks it runs `between` (a window pump, an event loop turn), or
// sleeps a moment when there is none.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = kStateDeadline,
               const std::function<void()>& between = {});

}  // namespace test_support
