/*
 * A watcher thread sleeps until the destructor sets done_ or the deadline passes, and aborts the
 * process in the second case.
 */
#include "tests/support/hang_guard.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {

HangGuard::HangGuard(std::string what, std::chrono::milliseconds deadline)
    : watch_([this, what = std::move(what), deadline] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also covers a scope left before this wait began, when the notification has
        // no one to wake.
        if (left_.wait_for(lock, deadline, [this] { return done_; })) return;
        std::fprintf(stderr, "hang: %s did not return within %lld s\n", what.c_str(),
                     static_cast<long long>(deadline.count() / 1000));
        std::abort();
      }) {}

HangGuard::~HangGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  left_.notify_one();
  watch_.join();
}

}  // namespace test_support
