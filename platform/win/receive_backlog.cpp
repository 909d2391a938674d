/*
 * Checks a count of received bytes against a bound and wakes the registered watchers when a
 * release brings it back below; a thread-local pointer records which backlog the calling thread
 * feeds.
 */
#include "platform/win/detail/receive_backlog.h"

#include <algorithm>

namespace platform::detail {

namespace {
// The backlog this thread's received data goes to.
thread_local std::shared_ptr<ReceiveBacklog> fed_backlog;
}  // namespace

std::shared_ptr<ReceiveBacklog> FedBacklog() {
  return fed_backlog;
}

void FeedBacklog(const std::shared_ptr<ReceiveBacklog>& backlog) {
  if (fed_backlog != backlog) fed_backlog = backlog;
}

bool ReceiveBacklog::Full() const {
  return bytes_.load() >= bound_;
}

void ReceiveBacklog::Release(std::size_t bytes) {
  const std::size_t before = bytes_.fetch_sub(bytes);
  // Wakes only on crossing the bound: with a bound of 100, going from 120 to 90 wakes, from 90 to
  // 60 does not.
  if (before < bound_ || before - bytes >= bound_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs under mutex_, so no wake is still running once Unwatch returns; a wake that called Watch
  // or Unwatch here would deadlock.
  for (const Watcher& w : watchers_) w.wake();
}

void ReceiveBacklog::Watch(const void* key, std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  watchers_.push_back(Watcher{key, std::move(wake)});
}

void ReceiveBacklog::Unwatch(const void* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(watchers_, [&](const Watcher& w) { return w.key == key; });
}

}  // namespace platform::detail
