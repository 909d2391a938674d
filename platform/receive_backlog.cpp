/*
 * Tracks a byte count against kReceiveBacklogBound and wakes the watchers when a release brings it
 * back below. Wakes run with mutex_ held, so a wake must not call Watch or Unwatch.
 */
#include "platform/detail/receive_backlog.h"

#include <algorithm>

#include "platform/messages.h"

namespace platform::detail {

bool ReceiveBacklog::Full() const {
  return bytes_.load() >= kReceiveBacklogBound;
}

void ReceiveBacklog::Release(std::size_t bytes) {
  const std::size_t before = bytes_.fetch_sub(bytes);
  // Only the release that crosses the bound wakes anyone: with a bound of 100, 120 to 90 does, but
  // 90 to 50 and 150 to 120 do not.
  if (before < kReceiveBacklogBound || before - bytes >= kReceiveBacklogBound) return;
  std::lock_guard<std::mutex> lock(mutex_);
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
