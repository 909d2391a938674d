// A GUI thread that does not keep up: the read thread's next read waits while
// a megabyte of chunks is queued, the sender is slowed by the line, nothing
// is lost, and closing does not wait behind it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/serial/serial_test_util.h"

using platform::BYTE;
using platform::kReceiveBacklogBound;
using platform::QueuedReceivedBytes;
using namespace serial_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kTotal = 3u << 20;
constexpr std::size_t kChunk = 2048;

static_assert(serial::PM_RX_DATA == platform::kReceivedDataMessage);

std::vector<BYTE> Pattern(std::size_t n) {
  std::vector<BYTE> v(n);
  // A period no chunk size divides: a chunk out of place shows.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i % 251 * 7 + i / 251);
  return v;
}

class BackPressureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports.Link("COM6", pty.slave());
    comm.SetCommName(u"COM6");
    comm.SetOutx_XonXoffFlow(false);
    comm.SetInx_XonXoffFlow(false);
    comm.SetOnReceiveData([this](serial::TObject*, void* buffer, platform::WORD length) {
      auto* p = static_cast<const BYTE*>(buffer);
      got.insert(got.end(), p, p + length);
    });
    fcntl(pty.master(), F_SETFL, fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    comm.StopComm();
    while (platform::PumpMessages(0) > 0) {
    }
  }

  // Writes as much as the line takes, without pumping; true once the line
  // has taken nothing for a second while the backlog is at its bound.
  bool FillWithoutPumping() {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (written < data.size() && Clock::now() < deadline) {
      const std::size_t piece = std::min<std::size_t>(64u << 10, data.size() - written);
      const ssize_t n = write(pty.master(), data.data() + written, piece);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN) return false;
      pollfd p{pty.master(), POLLOUT, 0};
      if (poll(&p, 1, 1000) == 0 && QueuedReceivedBytes() >= kReceiveBacklogBound) return true;
    }
    return false;
  }

  // Feeds the rest from another thread while this one pumps, until all came.
  bool DeliverTheRest() {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (written < data.size() && !stop) {
        const ssize_t n = write(pty.master(), data.data() + written, data.size() - written);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
        } else {
          pollfd p{pty.master(), POLLOUT, 0};
          poll(&p, 1, 100);
        }
      }
    });
    const bool all = PumpUntil([&] { return got.size() >= data.size(); }, 60000);
    stop = true;
    writer.join();
    return all;
  }

  PortsDir ports;
  PtyPair pty;
  serial::TComm comm{nullptr};
  const std::vector<BYTE> data = Pattern(kTotal);
  std::atomic<std::size_t> written{0};
  std::vector<BYTE> got;
};

TEST_F(BackPressureTest, AWindowThatDoesNotPumpHoldsTheSenderAndThenGetsEveryByteInOrder) {
  comm.StartComm();
  ASSERT_TRUE(FillWithoutPumping()) << written << " bytes written, the line never filled";
  EXPECT_LT(written, kTotal);
  const std::size_t queued = QueuedReceivedBytes();
  EXPECT_GE(queued, kReceiveBacklogBound);
  EXPECT_LT(queued, kReceiveBacklogBound + kChunk);
  EXPECT_TRUE(got.empty());

  const std::size_t held = written;
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= held; }, 30000)) << got.size() << " of " << held;
  ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin()));

  ASSERT_TRUE(DeliverTheRest()) << got.size() << " of " << kTotal;
  EXPECT_TRUE(got == data);
}

TEST_F(BackPressureTest, StopCommWithTheWindowBackloggedReturnsAndTheThreadsEnd) {
  // A first cycle, so that threads a runtime starts once are in the baseline.
  comm.StartComm();
  comm.StopComm();
  const int threads = ThreadCount();
  comm.StartComm();
  ASSERT_TRUE(FillWithoutPumping()) << written << " bytes written, the line never filled";

  std::atomic<bool> stopped{false};
  std::thread closer([&] {
    comm.StopComm();
    stopped = true;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!stopped && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!stopped) {
    ADD_FAILURE() << "StopComm still waiting after 30 s";
    closer.detach();
    std::_Exit(1);
  }
  closer.join();
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threads; }, 10000))
      << ThreadCount() << " threads, " << threads << " before";

  // What was queued before the close is still delivered, in order.
  while (platform::PumpMessages(0) > 0) {
  }
  EXPECT_EQ(QueuedReceivedBytes(), 0u);
  EXPECT_GE(got.size(), kReceiveBacklogBound);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

}  // namespace
