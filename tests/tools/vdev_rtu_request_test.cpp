// The request rules on their own: where a frame ends, and which requests get
// an exception, at the limits of the Modbus application protocol.
#include "tools/vdev/rtu_request.h"

#include <gtest/gtest.h>

#include "tests/tools/test_crc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A length of 0 means too few bytes have come to tell. Expected lengths count the whole frame with
// its two check bytes: function 0x10 has seven bytes up to and including its byte count, so a
// count of 4 gives 7 + 4 + 2 = 13. For 0x17 the byte count is the eleventh byte, so ten bytes
// still give 0, and a count of 2 gives 11 + 2 + 2 = 15.
TEST(RtuRequest, LengthIsKnownForServedFunctionsOnly) {
  struct Case {
    Bytes start;
    std::size_t length;
  } cases[] = {
      {{0x01}, 0},
      {{0x01, 0x03}, 8},
      {{0x01, 0x06, 0x00}, 8},
      {{0x01, 0x10, 0x00, 0x00, 0x00, 0x02}, 0},  // byte count not here yet
      {{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04}, 13},
      {{0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02}, 11},
      {{0x01, 0x11}, 4},
      {{0x01, 0x16}, 10},
      {{0x01, 0x17, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {{0x01, 0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2}, 15},
      {{0x01, 0x07}, vdev::kUntilSilence},
      {{0x01, 0x08, 0x00}, vdev::kUntilSilence},
      {{0x01, 0x2B}, vdev::kUntilSilence},
      {{0x01, 0x83}, vdev::kUntilSilence},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vdev::RequestLength(c.start.data(), c.start.size()), c.length)
        << int(c.start.size() > 1 ? c.start[1] : 0) << " with " << c.start.size() << " bytes";
}

TEST(RtuRequest, CheckValue) {
  Bytes good = WithCrc({0x01, 0x03, 0x00, 0x11, 0x00, 0x01});
  EXPECT_TRUE(vdev::CheckValueHolds(good.data(), good.size()));
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    // Flips a single bit, which a CRC is sure to detect. The loop runs over the two check bytes as
    // well, so damage there must be refused just like damage to the data.
    bad[i] ^= 0x10;
    EXPECT_FALSE(vdev::CheckValueHolds(bad.data(), bad.size())) << "byte " << i;
  }
  // Address, function and two check bytes make four, so three bytes can't be a frame.
  EXPECT_FALSE(vdev::CheckValueHolds(good.data(), 3));
}

// Exception 0 means the request is carried out, 1 an unserved function, 3 a bad count or value.
// The pairs sit on either side of a limit: 0x07D0 is 2000 bits and passes, 0x07D1 does not; 0x7D
// is 125 registers, 0x7E one too many. Nine coils need two data bytes, so a byte count of 1 gets
// 3.
TEST(RtuRequest, ExceptionsAtTheLimits) {
  struct Case {
    Bytes request;  // without its check value
    std::uint8_t exception;
  } cases[] = {
      {{1, 0x01, 0, 0, 0x00, 0x01}, 0},
      {{1, 0x01, 0, 0, 0x07, 0xD0}, 0},
      {{1, 0x01, 0, 0, 0x07, 0xD1}, 3},
      {{1, 0x02, 0, 0, 0x00, 0x00}, 3},
      {{1, 0x03, 0, 0, 0x00, 0x7D}, 0},
      {{1, 0x03, 0, 0, 0x00, 0x7E}, 3},
      {{1, 0x03, 0, 0, 0x00, 0x00}, 3},
      {{1, 0x04, 0, 0, 0xFF, 0xFF}, 3},
      {{1, 0x05, 0, 0, 0xFF, 0x00}, 0},
      {{1, 0x05, 0, 0, 0x00, 0x00}, 0},
      {{1, 0x05, 0, 0, 0x00, 0x01}, 3},
      {{1, 0x06, 0, 0, 0x12, 0x34}, 0},
      {{1, 0x0F, 0, 0, 0, 9, 2, 0, 0}, 0},
      {{1, 0x0F, 0, 0, 0, 9, 1, 0}, 3},
      {{1, 0x10, 0, 0, 0, 1, 2, 0, 0}, 0},
      {{1, 0x10, 0, 0, 0, 0, 0}, 3},
      {{1, 0x10, 0, 0, 0, 2, 2, 0, 0}, 3},
      {{1, 0x11}, 0},
      {{1, 0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, 0},
      {{1, 0x17, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0}, 3},
      {{1, 0x07}, 1},
      {{1, 0x08, 0, 0, 0x12, 0x34}, 1},
      {{1, 0x41, 1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    Bytes frame = WithCrc(c.request);
    EXPECT_EQ(vdev::RequestException(frame.data(), frame.size()), c.exception)
        << "function " << int(c.request[1]) << ", " << c.request.size() << " bytes";
  }
}

}  // namespace
