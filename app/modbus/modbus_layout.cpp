/*
 * Knows how long each supported request and reply must be. A layout gives either a fixed length,
 * with -1 as the count index, or the index of the byte that counts the data. An unknown function
 * has no layout, which leaves its length unjudged.
 */
#include "app/modbus/modbus_layout.h"

namespace modbus {

std::optional<Layout> RequestLayout(std::uint8_t function) {
  switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      // Slave, function, two 16-bit fields and the CRC.
      return Layout{8, -1};
    case 0x0F:
    case 0x10:
      return Layout{0, 6};
    case 0x16:
      return Layout{10, -1};
    case 0x17:
      // Four 16-bit fields precede the count here, against two for 0x0F and 0x10.
      return Layout{0, 10};
  }
  return std::nullopt;
}

std::optional<Layout> ReplyLayout(std::uint8_t function) {
  switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x17:
      return Layout{0, 2};
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
      return Layout{8, -1};
    case 0x16:
      return Layout{10, -1};
  }
  return std::nullopt;
}

std::string LengthProblem(std::span<const std::uint8_t> frame, Layout layout,
                          const std::string& what) {
  const std::string got = "实有 " + std::to_string(frame.size()) + " 字节";
  if (layout.count_index < 0) {
    if (frame.size() == layout.length) return {};
    return what + "应为 " + std::to_string(layout.length) + " 字节，" + got;
  }
  const auto at = static_cast<std::size_t>(layout.count_index);
  // The count byte, then the data, then the CRC.
  if (frame.size() < at + 3) {
    return what + "至少 " + std::to_string(at + 3) + " 字节，" + got;
  }
  // A reply to 0x03 whose byte 2 holds 4 needs 2 + 3 + 4 = 9 bytes.
  const std::size_t need = at + 3 + frame[at];
  if (frame.size() == need) return {};
  return what + "字节数为 " + std::to_string(frame[at]) + "，帧应为 " + std::to_string(need) +
         " 字节，" + got;
}

}  // namespace modbus
