// A pending port-event wait on a device whose modem lines are watched by a
// ModemWaiter: the event comes by the waiter's kick, or by the engine's
// sampling once the waiter gave up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/comm/detail/overlapped_engine.h"
#include "platform/tty/detail/modem_waiter.h"
#include "tests/platform/comm/silent_line.h"
#include "tests/platform/comm_test_util.h"
#include "tests/support/wait_until.h"

namespace platform::detail {
namespace {

using commtest::Request;
using test_support::WaitUntil;

// A line whose carrier the test raises; the waiter sleeps in the read of a
// pipe that a raise writes to, unless the case hands it a wait of its own.
class CarrierDevice final : public SilentLine {
 public:
  explicit CarrierDevice(ModemWaiter::Wait wait) {
    EXPECT_EQ(pipe(fds_), 0);
    if (!wait) wait = [this] { return ReadPipe(); };
    waiter_ = std::make_unique<ModemWaiter>(
        std::move(wait), [this] { return raises_.load(); }, [this] { Kick(); });
  }
  ~CarrierDevice() override {
    Close();
    close(fds_[0]);
    close(fds_[1]);
  }

  void RaiseCarrier() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      carrier_ = true;
    }
    raises_.fetch_add(1);
    ASSERT_EQ(write(fds_[1], "x", 1), 1);
  }
  bool Watching() const { return waiter_->Watching(); }

  void SetKick(std::function<void()> kick) override {
    std::lock_guard<std::mutex> lock(kick_mutex_);
    kick_ = std::move(kick);
  }
  void WatchLines(DWORD mask) override {
    if (mask & EV_RLSD) waiter_->Start();
  }
  LineSampling Sampling() override { return {true, waiter_->Watching()}; }
  LineEvents SampleLines() override {
    std::lock_guard<std::mutex> lock(mutex_);
    LineEvents e;
    if (carrier_ != sampled_) e.events = EV_RLSD;
    sampled_ = carrier_;
    return e;
  }
  void RebaseLines() override {
    std::lock_guard<std::mutex> lock(mutex_);
    sampled_ = carrier_;
  }

  DWORD ModemStatus(DWORD* status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *status = carrier_ ? MS_RLSD_ON : 0;
    return ERROR_SUCCESS;
  }
  void Close() override { waiter_->Stop(); }

 private:
  int ReadPipe() {
    char byte;
    ssize_t n = read(fds_[0], &byte, 1);
    return n == 1 ? 0 : n == 0 ? EPIPE : errno;
  }
  void Kick() {
    std::lock_guard<std::mutex> lock(kick_mutex_);
    if (kick_) kick_();
  }

  int fds_[2] = {-1, -1};
  std::mutex mutex_;
  bool carrier_ = false;
  bool sampled_ = false;
  std::atomic<std::uint64_t> raises_{0};
  std::mutex kick_mutex_;
  std::function<void()> kick_;
  std::unique_ptr<ModemWaiter> waiter_;
};

struct Case {
  const char* what;
  ModemWaiter::Wait wait;  // null: the pipe's blocking read
  bool watching;           // while the wait is pending
};

TEST(EngineLineWait, TheCarrierEventEndsThePendingWait) {
  const Case cases[] = {
      {"kicked by a blocking wait", nullptr, true},
      {"sampled: the wait is not supported", [] { return ENOTTY; }, false},
      {"sampled: the wait returns at once without a change", [] { return 0; }, false},
  };
  for (const Case& c : cases) {
    CarrierDevice device(c.wait);
    OverlappedEngine engine(device);
    engine.SetMask(EV_RLSD | EV_ERR | EV_RING);
    Request w;
    DWORD mask = 0;
    ASSERT_EQ(engine.StartWait(&w.ov, &mask), ERROR_IO_PENDING) << c.what;
    ASSERT_TRUE(WaitUntil([&] { return device.Watching() == c.watching; })) << c.what;
    EXPECT_EQ(engine.Result(&w.ov, false, nullptr), ERROR_IO_INCOMPLETE) << c.what;
    device.RaiseCarrier();
    ASSERT_TRUE(w.Signalled(20000)) << c.what;
    EXPECT_EQ(engine.Result(&w.ov, true, nullptr), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(mask, static_cast<DWORD>(EV_RLSD)) << c.what;
    EXPECT_EQ(device.Watching(), c.watching) << c.what;
    engine.Shutdown();
    device.Close();
  }
}

// Windows ends a pending wait with mask 0 when the mask changes, and aborts
// it on a cancel or a close; a blocked waiter holds none of them up.
TEST(EngineLineWait, MaskChangeCancelAndCloseEndAWaitTheWaiterWatches) {
  enum class End { kSetMask, kCancel, kShutdown };
  for (End end : {End::kSetMask, End::kCancel, End::kShutdown}) {
    CarrierDevice device(nullptr);
    OverlappedEngine engine(device);
    engine.SetMask(EV_RLSD);
    Request w;
    DWORD mask = 0xffff;
    ASSERT_EQ(engine.StartWait(&w.ov, &mask), ERROR_IO_PENDING);
    ASSERT_TRUE(device.Watching());
    if (end == End::kSetMask) engine.SetMask(EV_RLSD | EV_RING);
    if (end == End::kCancel) {
      EXPECT_TRUE(engine.Cancel(&w.ov));
    }
    if (end == End::kShutdown) engine.Shutdown();
    ASSERT_TRUE(w.Signalled(20000));
    const DWORD want = end == End::kSetMask ? ERROR_SUCCESS : ERROR_OPERATION_ABORTED;
    EXPECT_EQ(engine.Result(&w.ov, true, nullptr), want);
    if (end == End::kSetMask) {
      EXPECT_EQ(mask, 0u);
    }
    engine.Shutdown();
    device.Close();
    EXPECT_FALSE(device.Watching());
  }
}

}  // namespace
}  // namespace platform::detail
