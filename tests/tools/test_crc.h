// The tests' own CRC-16/MODBUS, so a frame's check value is never taken on
// trust from the code under test.
#pragma once

#include <cstdint>
#include <vector>

inline std::uint16_t TestCrc16(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// `bytes` followed by their check value, low-order byte first.
inline std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> bytes) {
  std::uint16_t crc = TestCrc16(bytes);
  bytes.push_back(crc & 0xFF);
  bytes.push_back(crc >> 8);
  return bytes;
}
