#include "platform/tty/detail/modem_waiter.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

namespace platform::detail {

namespace {

// A signal that lands just before the thread enters its wait is spent on
// nothing; Stop sends it again after this, until the thread is out.
constexpr std::chrono::milliseconds kResend{2};

int InterruptSignal() {
  return SIGRTMIN + 4;
}

void Ignore(int) {}

// No SA_RESTART: the handler exists only to make the wait return EINTR.
void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = Ignore;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(InterruptSignal(), &sa, nullptr);
  });
}

// The thread may come from one that blocks signals (Qt's own do).
void Unblock() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, InterruptSignal());
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

ModemWaiter::ModemWaiter(Wait wait, Stamp stamp, Kick kick)
    : wait_(std::move(wait)), stamp_(std::move(stamp)), kick_(std::move(kick)) {}

ModemWaiter::~ModemWaiter() {
  Stop();
}

void ModemWaiter::Start() {
  if (thread_.joinable()) return;
  InstallHandler();
  stop_.store(false);
  exited_ = false;
  // Taken here, so that a change after Start is kicked even before the
  // thread first waits.
  last_ = stamp_();
  watching_.store(true);
  thread_ = std::thread([this] { Run(); });
}

void ModemWaiter::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  const pthread_t thread = thread_.native_handle();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!exited_) {
      pthread_kill(thread, InterruptSignal());
      exited_cv_.wait_for(lock, kResend, [&] { return exited_; });
    }
  }
  thread_.join();
  watching_.store(false);
}

void ModemWaiter::Run() {
  pthread_setname_np(pthread_self(), kThreadName);
  Unblock();
  int idle = 0;
  bool returned = false;  // the last wait came back by itself
  while (!stop_.load()) {
    const std::uint64_t now = stamp_();
    if (now != last_) {
      last_ = now;
      idle = 0;
      kick_();
    } else if (returned && ++idle >= kMaxIdleReturns) {
      return GiveUp();
    }
    const int err = wait_();
    if (err != 0 && err != EINTR) return GiveUp();
    returned = err == 0;
  }
  Exited();
}

void ModemWaiter::GiveUp() {
  watching_.store(false);
  kick_();
  Exited();
}

void ModemWaiter::Exited() {
  std::lock_guard<std::mutex> lock(mutex_);
  exited_ = true;
  exited_cv_.notify_all();
}

}  // namespace platform::detail
