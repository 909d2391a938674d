// CRC-16/MODBUS, bit by bit.
#pragma once

#include <cstdint>
#include <vector>

// The check value of values[first..last]; 0xFFFF when last < first. The
// caller keeps a non-empty range inside the array.
std::uint16_t ComputeCRC16(const std::vector<std::uint8_t>& values, std::int32_t first,
                           std::int32_t last);
