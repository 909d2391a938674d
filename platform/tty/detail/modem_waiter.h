// A thread that sleeps in a blocking wait for a change of modem lines
// (TIOCMIWAIT on a tty) and kicks the engine when one comes, so that a
// pending port-event wait need not sample the lines on a short timer.
// The wait is injected, so that it can be tested without a serial line.
// Internal to the platform layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::detail {

class ModemWaiter {
 public:
  // Blocks until a watched line may have changed: 0, or the errno (EINTR
  // when interrupted by the waiter's signal). Must sleep interruptibly.
  using Wait = std::function<int()>;
  // A value that differs after any change of a watched line.
  using Stamp = std::function<std::uint64_t()>;
  using Kick = std::function<void()>;

  // Returns in a row, each without a change, after which the wait is taken
  // for one that cannot block (a driver that does not track the lines).
  static constexpr int kMaxIdleReturns = 3;
  // What the thread is called, as ps and /proc show it.
  static constexpr const char* kThreadName = "modem-waiter";

  ModemWaiter(Wait wait, Stamp stamp, Kick kick);
  ~ModemWaiter();
  ModemWaiter(const ModemWaiter&) = delete;
  ModemWaiter& operator=(const ModemWaiter&) = delete;

  void Start();
  // Interrupts the wait and joins the thread. Idempotent.
  void Stop();
  // True from Start while every change is kicked; false once the wait failed
  // or returned idle too often (the thread has then ended and kicked once,
  // so that the engine plans sampling again), and after Stop.
  bool Watching() const { return watching_.load(); }

 private:
  void Run();
  void GiveUp();
  void Exited();

  Wait wait_;
  Stamp stamp_;
  Kick kick_;
  std::uint64_t last_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> watching_{false};
  std::mutex mutex_;
  std::condition_variable exited_cv_;
  bool exited_ = false;
  std::thread thread_;
};

}  // namespace platform::detail
