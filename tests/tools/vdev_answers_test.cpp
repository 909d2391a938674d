// quillary-vdev answers every request for it as a Modbus slave does: its
// answer or its exception (01 illegal function, 02 illegal address, 03
// illegal value) as soon as the frame has ended, and nothing at all to
// broadcasts and to other slaves. Raw frames, each to a fresh device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/tools/test_crc.h"
#include "tools/vdev/harness.h"
#include "tools/vdev/registers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A frame of a function the device does not serve ends only when the line
// has been silent this long (3.5 characters, never under 20 ms).
constexpr auto kSilenceFloor = 20ms;

Bytes Exception(std::uint8_t slave, std::uint8_t function, std::uint8_t code) {
  return WithCrc({slave, static_cast<std::uint8_t>(function | 0x80), code});
}

Bytes HoldingReply(int first, int count, std::uint8_t slave = 1) {
  Bytes reply = {slave, 0x03, static_cast<std::uint8_t>(2 * count)};
  for (int a = first; a < first + count; ++a) {
    reply.push_back(vdev::HoldingValue(a) >> 8);
    reply.push_back(vdev::HoldingValue(a) & 0xFF);
  }
  return WithCrc(reply);
}

// Write Multiple Coils claiming 2,032 coils in 254 bytes: 263 bytes in all.
Bytes WritePastAFrame() {
  Bytes request{0x01, 0x0F, 0x00, 0x00, 0x07, 0xF0, 0xFE};
  request.resize(request.size() + 0xFE, 0x55);
  return WithCrc(request);
}

struct AnswerCase {
  const char* name;
  Bytes request;
  Bytes reply;             // empty: none may come
  bool ends_by_silence;    // a function the device does not serve
  std::uint8_t slave = 1;  // the device's own address
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class VdevAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(VdevAnswers, EachRequestGetsItsAnswerOrExceptionAndNothingElse) {
  const AnswerCase& c = GetParam();
  vdev::VdevProcess device({"--slave", std::to_string(c.slave)});
  ASSERT_TRUE(device.ready());
  const int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  const auto sent = Clock::now();  // before the write: the device cannot see the frame earlier
  ASSERT_TRUE(vdev::WriteBytes(fd, c.request));
  if (c.reply.empty()) {
    EXPECT_EQ(vdev::ReadBytes(fd, 1, 500ms), Bytes{}) << "a frame that must go unanswered";
  } else {
    EXPECT_EQ(vdev::ReadBytes(fd, c.reply.size(), 3s), c.reply);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - sent);
    std::printf("%s: answered %.1f ms after the frame was sent%s\n", c.name, took.count(),
                c.ends_by_silence ? " (its end is 20 ms of silence)" : "");
    // The end of such a frame is the silence after it, never a guess.
    if (c.ends_by_silence) {
      EXPECT_GE(took, kSilenceFloor);
    }
  }
  // Nothing more came, and the device answers what follows.
  std::this_thread::sleep_for(50ms);  // a pause between frames, as on a line
  ASSERT_TRUE(vdev::WriteBytes(fd, WithCrc({c.slave, 0x03, 0x00, 0x11, 0x00, 0x01})));
  const Bytes next = HoldingReply(0x11, 1, c.slave);
  EXPECT_EQ(vdev::ReadBytes(fd, next.size(), 3s), next);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, VdevAnswers,
    testing::Values(
        AnswerCase{"ReadExceptionStatus07", WithCrc({0x01, 0x07}), Exception(1, 0x07, 1), true},
        AnswerCase{"Diagnostics08", WithCrc({0x01, 0x08, 0x00, 0x00, 0x12, 0x34}),
                   Exception(1, 0x08, 1), true},
        AnswerCase{"Encapsulated2B", WithCrc({0x01, 0x2B, 0x0E, 0x01, 0x00}), Exception(1, 0x2B, 1),
                   true},
        AnswerCase{"UserFunction41", WithCrc({0x01, 0x41, 0x01, 0x02, 0x03, 0x04, 0x05}),
                   Exception(1, 0x41, 1), true},
        AnswerCase{"ReadNoRegisters", WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x00}),
                   Exception(1, 0x03, 3), false},
        AnswerCase{"Read126Registers", WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x7E}),
                   Exception(1, 0x03, 3), false},
        AnswerCase{"Read125Registers", WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x7D}),
                   HoldingReply(0, 125), false},
        AnswerCase{"Read126InputRegisters", WithCrc({0x01, 0x04, 0x00, 0x00, 0x00, 0x7E}),
                   Exception(1, 0x04, 3), false},
        AnswerCase{"Read2001Coils", WithCrc({0x01, 0x01, 0x00, 0x00, 0x07, 0xD1}),
                   Exception(1, 0x01, 3), false},
        AnswerCase{"WriteCoilNeitherOnNorOff", WithCrc({0x01, 0x05, 0x00, 0x01, 0x12, 0x34}),
                   Exception(1, 0x05, 3), false},
        AnswerCase{"WriteRegistersByteCountWrong",
                   WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x02, 0x12, 0x34}),
                   Exception(1, 0x10, 3), false},
        // Its byte count, 254, takes it past 256 bytes: no frame, sent at once or not.
        AnswerCase{"WriteCoilsPastAFrame", WritePastAFrame(), {}, false},
        AnswerCase{"ReadPastTheTable", WithCrc({0x01, 0x03, 0x00, 0xFF, 0x00, 0x02}),
                   Exception(1, 0x03, 2), false},
        AnswerCase{"BroadcastUnknownFunction", WithCrc({0x00, 0x41, 0x01, 0x02}), {}, true},
        AnswerCase{
            "BroadcastReadNoRegisters", WithCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x00}), {}, false},
        AnswerCase{"OtherSlaveUnknownFunction", WithCrc({0x02, 0x41, 0x01, 0x02}), {}, true},
        AnswerCase{
            "OtherSlaveReadNoRegisters", WithCrc({0x02, 0x03, 0x00, 0x00, 0x00, 0x00}), {}, false},
        AnswerCase{"UnknownFunctionBadCheckValue", {0x01, 0x41, 0x01, 0x02, 0x00, 0x00}, {}, true},
        AnswerCase{"OwnSlaveIdUnknownFunction", WithCrc({0x02, 0x41, 0x01}), Exception(2, 0x41, 1),
                   true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// libmodbus slept its response time-out before an exception for a bad count
// and then dropped all it had received meanwhile: the next request too.
TEST(VdevAnswers, ARequestRightBehindAnExceptionIsAnswered) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  const int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(vdev::WriteBytes(fd, WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x00})));
  std::this_thread::sleep_for(50ms);  // a pause between frames, not a wait for the answer
  ASSERT_TRUE(vdev::WriteBytes(fd, WithCrc({0x01, 0x03, 0x00, 0x11, 0x00, 0x01})));
  Bytes both = Exception(1, 0x03, 3);
  const Bytes second = HoldingReply(0x11, 1);
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(vdev::ReadBytes(fd, both.size(), 3s), both);
  close(fd);
}

TEST(VdevAnswers, BroadcastWritesAreCarriedOutUnanswered) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  const int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(vdev::WriteBytes(fd, WithCrc({0x00, 0x06, 0x00, 0x11, 0xBE, 0xEF})));
  EXPECT_EQ(vdev::ReadBytes(fd, 1, 500ms), Bytes{});
  ASSERT_TRUE(vdev::WriteBytes(fd, WithCrc({0x01, 0x03, 0x00, 0x11, 0x00, 0x01})));
  const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0xBE, 0xEF});
  EXPECT_EQ(vdev::ReadBytes(fd, reply.size(), 3s), reply);
  close(fd);
}

}  // namespace
