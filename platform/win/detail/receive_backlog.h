// Received bytes posted to a thread's queue and not yet taken out of it; the
// link by which a slow GUI thread slows the ports that feed it. Posting adds,
// delivery (or dropping) releases; an engine whose reads feed this queue
// watches it and holds its next read while the backlog is full.
// Internal to the platform layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::detail {

class ReceiveBacklog {
 public:
  // Full from `bound` bytes on.
  explicit ReceiveBacklog(std::size_t bound) : bound_(bound) {}
  void Add(std::size_t bytes) { bytes_.fetch_add(bytes); }
  // Calls the watchers when the backlog falls below the bound.
  void Release(std::size_t bytes);
  std::size_t Bytes() const { return bytes_.load(); }
  bool Full() const;

  // `wake` must not block; it is called from the delivering thread. Once
  // Unwatch returns, the watcher's function is not running anywhere.
  void Watch(const void* key, std::function<void()> wake);
  void Unwatch(const void* key);

 private:
  struct Watcher {
    const void* key;
    std::function<void()> wake;
  };
  const std::size_t bound_;
  std::atomic<std::size_t> bytes_{0};
  std::mutex mutex_;
  std::vector<Watcher> watchers_;
};

// The backlog of the queue the calling thread last posted received data to;
// null before its first such post.
std::shared_ptr<ReceiveBacklog> FedBacklog();
// Called by each post of received data, with the backlog of its queue.
void FeedBacklog(const std::shared_ptr<ReceiveBacklog>& backlog);

}  // namespace platform::detail
