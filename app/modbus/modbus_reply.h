// The fields of a reply, read against the request it answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace modbus {

// `frame` is whole for its function's reply layout (a known function, no
// exception); `request` is empty when none is remembered.
void DescribeReply(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request,
                   std::vector<std::string>& lines);

}  // namespace modbus
