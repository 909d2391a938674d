// How long a frame of each function must be, request and reply apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace modbus {

// Slave address, function code, two CRC bytes.
inline constexpr std::size_t kShortestFrame = 4;
// An RTU frame's most, CRC included.
inline constexpr std::size_t kLongestFrame = 256;

struct Layout {
  std::size_t length;  // the whole frame's, CRC included, when fixed
  // Where a byte count stands when the length follows from it; -1 if fixed.
  int count_index;
};

inline constexpr Layout kExceptionLayout{5, -1};

// Empty for a function without a known layout.
std::optional<Layout> RequestLayout(std::uint8_t function);
std::optional<Layout> ReplyLayout(std::uint8_t function);

// Why `frame` cannot be a frame of `layout`, empty when it can. `what`
// names the frame in the reason ("功能 0x03 的请求").
std::string LengthProblem(std::span<const std::uint8_t> frame, Layout layout,
                          const std::string& what);

}  // namespace modbus
