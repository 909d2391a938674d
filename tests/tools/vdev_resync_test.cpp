// quillary-vdev keeps answering after bytes it cannot use: noise on the line
// and requests meant for another slave. Frames are handed over the way the
// console sends them: one byte at a time, a pause after each.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "tests/tools/test_crc.h"
#include "tools/vdev/harness.h"
#include "tools/vdev/registers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kBytePause = 2ms;     // the console's pause after each byte
constexpr auto kOverrun = 6ms;       // that pause on a loaded machine
constexpr auto kSplitGap = 15ms;     // near the device's 20 ms: the frame may have been cut
constexpr auto kFramePause = 100ms;  // the console never sends two frames closer
constexpr auto kReplyDeadline = 10s;
constexpr int kRequests = 10;

Bytes ReadHolding(int address) {
  return WithCrc({0x01, 0x03, 0x00, static_cast<std::uint8_t>(address), 0x00, 0x01});
}
Bytes HoldingReply(int address) {
  const std::uint16_t value = vdev::HoldingValue(address);
  return WithCrc({0x01, 0x03, 0x02, static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value & 0xFF)});
}

Bytes Noise(std::size_t size) {
  std::mt19937 rng(20261221);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// A long pause after one byte, where a test wants one.
struct Pause {
  std::size_t after = SIZE_MAX;
  std::chrono::milliseconds length{0};
};

// The port as the console drives it.
class ConsoleLine {
 public:
  explicit ConsoleLine(int fd) : fd_(fd) {}

  // After a quiet spell; every third pause overruns. False when this thread
  // itself was held up so long between two bytes that the device may rightly
  // have cut the frame.
  bool SendPaced(const Bytes& frame, Pause pause = {}) {
    std::this_thread::sleep_for(kFramePause);
    bool whole = true;
    auto last = Clock::now();
    for (std::size_t i = 0; i < frame.size(); ++i) {
      if (write(fd_, &frame[i], 1) != 1) {
        ADD_FAILURE() << "write: " << std::strerror(errno);
        return false;
      }
      const auto now = Clock::now();
      const auto allowed = i > 0 && i - 1 == pause.after ? pause.length + kSplitGap : kSplitGap;
      if (i > 0 && now - last > allowed) whole = false;
      last = now;
      std::this_thread::sleep_for(i == pause.after ? pause.length
                                  : i % 3 == 2     ? kOverrun
                                                   : kBytePause);
    }
    return whole;
  }

  // Replies name their address, so a late answer to a cut frame is skipped.
  bool Await(const Bytes& reply) {
    const auto deadline = Clock::now() + kReplyDeadline;
    for (;;) {
      auto at = std::search(received_.begin(), received_.end(), reply.begin(), reply.end());
      if (at != received_.end()) {
        received_.erase(received_.begin(), at + static_cast<std::ptrdiff_t>(reply.size()));
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.insert(received_.end(), buffer, buffer + n);
    }
  }

 private:
  int fd_;
  Bytes received_;
};

struct UpsetCase {
  const char* name;
  std::vector<Bytes> upset;  // sent first, each paced like a frame
  // Noise cut by a pause is noise still; a frame must reach the device whole.
  bool cut_is_fine = false;
};

void PrintTo(const UpsetCase& c, std::ostream* os) {
  *os << c.name;
}

class VdevResync : public testing::TestWithParam<UpsetCase> {};

TEST_P(VdevResync, AnswersEveryRequestThatFollows) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  const int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  ConsoleLine line(fd);
  for (const Bytes& piece : GetParam().upset) {
    for (int tries = 0; !line.SendPaced(piece) && !GetParam().cut_is_fine; ++tries)
      ASSERT_LT(tries, 20) << "this machine cannot pace a frame";
  }
  int answered = 0;
  for (int address = 0; answered < kRequests; ++address) {
    ASSERT_LT(address, 3 * kRequests) << "this machine cannot pace a frame";
    if (!line.SendPaced(ReadHolding(address))) continue;
    ASSERT_TRUE(line.Await(HoldingReply(address)))
        << "no answer to request " << answered + 1 << " (address " << address << ")";
    ++answered;
  }
  close(fd);
}

// At 300 baud 3.5 characters last 128 ms: a 50 ms pause inside a frame is
// no end of frame there, though it is at the console's usual rates.
TEST(VdevFrameGap, SlowLineKeepsAFrameWithALongPause) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  const int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  cfsetspeed(&tio, B300);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
  ConsoleLine line(fd);
  for (int address = 0x40;; ++address) {
    ASSERT_LT(address, 0x50) << "this machine cannot pace a frame";
    if (!line.SendPaced(ReadHolding(address), {2, 50ms})) continue;
    EXPECT_TRUE(line.Await(HoldingReply(address)));
    break;
  }
  close(fd);
}

const Bytes kOtherSlaveRead = WithCrc({0x02, 0x03, 0x00, 0x11, 0x00, 0x01});

INSTANTIATE_TEST_SUITE_P(
    Upsets, VdevResync,
    testing::Values(
        UpsetCase{"StrayByte", {{0x01}}},
        // Claims 246 data bytes still to come.
        UpsetCase{"LongFrameStart", {{0x01, 0x10, 0x00, 0x00, 0x00, 0x7B, 0xF6}}},
        UpsetCase{"RandomBytes", {Noise(64)}, true}, UpsetCase{"OtherSlaveRead", {kOtherSlaveRead}},
        UpsetCase{"OtherSlaveWrite",
                  {WithCrc({0x02, 0x10, 0x00, 0x20, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78})}},
        UpsetCase{"OtherSlaveReadAndItsReply",
                  {kOtherSlaveRead, WithCrc({0x02, 0x03, 0x02, 0x12, 0x34})}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
