// The fields of a request, one line each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace modbus {

// `frame` is whole for its function's request layout (a known function).
void DescribeRequest(std::span<const std::uint8_t> frame, std::vector<std::string>& lines);

// "地址 …" and "值 …" of a single coil or register write, shared with the
// reply, which echoes them.
void DescribeSingleWrite(std::span<const std::uint8_t> frame, std::vector<std::string>& lines);
// Reference address and the two masks of a mask write, shared likewise.
void DescribeMaskWrite(std::span<const std::uint8_t> frame, std::vector<std::string>& lines);

}  // namespace modbus
