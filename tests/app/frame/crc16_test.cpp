/*
 * Runs ComputeCRC16 over a table of byte vectors and index ranges and compares each result with a
 * fixed CRC-16/Modbus value.
 */
#include <gtest/gtest.h>

#include "app/frame/crc16.h"

namespace {

struct CrcCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  // Both ends are included: 1 to 3 of five bytes takes the middle three. They are signed, so that
  // 0 to -1 can mean no bytes.
  std::int32_t first, last;
  std::uint16_t crc;
};

TEST(Crc16Test, MatchesCrc16Modbus) {
  const std::vector<CrcCase> cases = {
      {"check string", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0, 8, 0x4B37},
      {"default frame", {0x01, 0x03, 0x00, 0x11, 0x00, 0x01}, 0, 5, 0x0FD4},
      {"empty range", {}, 0, -1, 0xFFFF},
      {"single zero", {0x00}, 0, 0, 0x40BF},
      {"abc", {0x61, 0x62, 0x63}, 0, 2, 0x5749},
      // The two trailing bytes are where the check value will go.
      {"frame buffer", {0x01, 0x03, 0x00, 0x11, 0x00, 0x01, 0x55, 0xAA}, 0, 5, 0x0FD4},
      {"inner range", {0xEE, 0x61, 0x62, 0x63, 0x77}, 1, 3, 0x5749},
  };
  for (const CrcCase& c : cases) {
    EXPECT_EQ(ComputeCRC16(c.bytes, c.first, c.last), c.crc) << c.name;
  }
}

}  // namespace
