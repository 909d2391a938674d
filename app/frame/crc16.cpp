#include "app/frame/crc16.h"

namespace {

// A step of ComputeCRC16 only: works on that call's register.
void CRC16Step(std::uint16_t& crc, std::uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) {
    const bool carry = (crc & 1u) != 0;
    crc >>= 1;
    if (carry) crc ^= 0xA001u;
  }
}

}  // namespace

std::uint16_t ComputeCRC16(const std::vector<std::uint8_t>& values, std::int32_t first,
                           std::int32_t last) {
  std::uint16_t crc = 0xFFFF;
  if (last < first) return crc;
  for (std::int32_t i = first; i <= last; ++i) CRC16Step(crc, values[i]);
  return crc;
}
