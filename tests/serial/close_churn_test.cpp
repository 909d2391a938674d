// Opening and closing the port while the far end never stops sending: each
// close meets a read in progress. Run with detect_stack_use_after_return, so
// a request that outlives the frame holding its buffer, count or record is
// reported by the address sanitizer (and crashes a plain build sooner or later).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/win/system_error.h"
#include "tests/serial/serial_test_util.h"

using namespace serial;
using namespace serial_test;

namespace {

// Writes 4 KiB chunks to the master end until told to stop.
class Flood {
 public:
  explicit Flood(int master) : master_(master), thread_([this] { Run(); }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  std::size_t sent() const { return sent_.load(); }

 private:
  void Run() {
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    for (std::size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<char>(i * 7);
    while (!stop_) {
      const ssize_t n = write(master_, chunk, sizeof chunk);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        continue;
      }
      // Full while the port is closed: wait for room, briefly.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 1);
    }
  }

  int master_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// One port, its own component and its own far end, churned by one thread
// (each component lives in the thread that made it and pumps there).
struct ChurnResult {
  bool opened_every_time = true;
  int hangups = 0;
  std::size_t received = 0;
  std::size_t sent = 0;
};

// Another test's process may open this pty through a path it kept after its
// own pty of that number was gone. The port is then busy, as it must be; that
// is not the race under test, so the open is tried again once it is free. A
// port this process failed to let go of stays busy and fails the deadline.
bool StartOrWaitOutAnotherHolder(TComm& comm) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    try {
      comm.StartComm();
      return true;
    } catch (const ECommsError&) {
      if (platform::GetLastSystemError() != EBUSY) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    PumpFor(5);
  }
}

ChurnResult Churn(PortsDir& ports, const std::string& com, unsigned seed) {
  ChurnResult out;
  PtyPair pty;
  if (pty.slave().empty()) return ChurnResult{false};
  ports.Link(com, pty.slave());
  TComm comm(nullptr);
  comm.SetCommName(Wide(com));
  Recorder rec;
  rec.Attach(comm);
  Flood flood(pty.master());
  std::mt19937 rng(seed);
  for (int cycle = 0; cycle < 200; ++cycle) {
    if (!StartOrWaitOutAnotherHolder(comm)) {
      out.opened_every_time = false;
      break;
    }
    PumpFor(rng() % 10);
    comm.StopComm();
    out.received += rec.Bytes().size();
    rec.chunks.clear();
  }
  platform::PumpMessages(0);
  out.hangups = rec.hangups;
  out.sent = flood.sent();
  return out;
}

// Four ports at once only make the race more likely per run.
TEST(CloseChurnTest, TwoHundredOpenCloseCyclesUnderAFullRateStream) {
  PortsDir ports;
  const int fds = FdCount();
  constexpr int kPorts = 4;
  ChurnResult results[kPorts];
  {
    std::vector<std::thread> churners;
    for (int i = 0; i < kPorts; ++i)
      churners.emplace_back(
          [&, i] { results[i] = Churn(ports, "COM" + std::to_string(i + 1), 100 + i); });
    for (auto& t : churners) t.join();
  }
  for (const ChurnResult& r : results) {
    EXPECT_TRUE(r.opened_every_time);
    EXPECT_EQ(r.hangups, 0);
    EXPECT_GT(r.sent, 0u);
    // The stream really reached the reads being cut short.
    EXPECT_GT(r.received, 0u);
  }
  EXPECT_EQ(FdCount(), fds);
}

}  // namespace
