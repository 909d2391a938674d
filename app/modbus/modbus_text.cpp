/*
 * Formats numbers, byte runs, registers and packed bits for the description lines, keeping no
 * state between calls. The Append functions walk the data and push one line per register or per
 * group of up to eight bits. A given start labels them by address, otherwise they are counted from
 * 1.
 */
#include "app/modbus/modbus_text.h"

#include <algorithm>
#include <cstdio>

namespace modbus {

std::uint16_t Field16(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Bytes 0x12 0x34 give 0x1234; both at and at + 1 must lie inside the span.
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::string Hex8(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string Hex16(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

std::string Bytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", b);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

std::string DecimalHex(std::uint32_t value) {
  return std::to_string(value) + " (" + Hex16(value) + ")";
}

std::string QuantityLine(const std::string& label, std::uint16_t quantity, std::uint16_t most) {
  std::string line = label + " " + std::to_string(quantity);
  if (quantity < 1 || quantity > most) line += "（超出 1–" + std::to_string(most) + "）";
  return line;
}

void AppendRegisters(std::span<const std::uint8_t> data, std::optional<std::uint32_t> start,
                     std::vector<std::string>& lines) {
  // Stops before a lone last byte: of five bytes, 0 and 2 start registers and byte 4 is left for
  // the line after the loop.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const std::uint32_t n = static_cast<std::uint32_t>(i / 2);
    // The sum is 32 bits wide, so a register after 65535 shows as 65536 (0x10000) instead of
    // wrapping to 0.
    const std::string where =
        start ? "地址 " + DecimalHex(*start + n) : "第 " + std::to_string(n + 1) + " 个寄存器";
    lines.push_back(where + " 值 " + DecimalHex(Field16(data, i)));
  }
  if (data.size() % 2 != 0) lines.push_back("多出 1 字节 " + Bytes(data.last(1)));
}

void AppendBits(std::span<const std::uint8_t> data, std::optional<std::uint32_t> start,
                std::size_t count, std::vector<std::string>& lines) {
  // A count beyond the data is cut to the bits present, which keeps data[i / 8] in range.
  count = std::min(count, data.size() * 8);
  for (std::size_t first = 0; first < count; first += 8) {
    // Inclusive: ten bits make the groups 0–7 and 8–9.
    const std::size_t last = std::min(first + 8, count) - 1;
    std::string where;
    if (start) {
      const std::uint32_t a = *start + static_cast<std::uint32_t>(first);
      const std::uint32_t b = *start + static_cast<std::uint32_t>(last);
      where = a == b ? "地址 " + DecimalHex(a)
                     : "地址 " + std::to_string(a) + "–" + std::to_string(b) + " (" + Hex16(a) +
                           "–" + Hex16(b) + ")";
    } else {
      where = "第 " + std::to_string(first + 1) + "–" + std::to_string(last + 1) + " 位";
    }
    std::string bits;
    for (std::size_t i = first; i <= last; ++i) {
      if (!bits.empty()) bits += ' ';
      // Lowest bit first, so 0x05 prints as 1 0 1 0 0 0 0 0 and the leftmost digit has the lowest
      // address.
      bits += ((data[i / 8] >> (i % 8)) & 1) ? '1' : '0';
    }
    lines.push_back(where + "：" + bits);
  }
}

}  // namespace modbus
