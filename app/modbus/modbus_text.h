// The pieces the description lines are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace modbus {

// The big-endian 16-bit field at `at`.
std::uint16_t Field16(std::span<const std::uint8_t> bytes, std::size_t at);

std::string Hex8(std::uint8_t value);                    // "0x03"
std::string Hex16(std::uint32_t value);                  // "0x0011"
std::string Bytes(std::span<const std::uint8_t> bytes);  // "D4 0F"
// "17 (0x0011)": addresses and register values, decimal then hex.
std::string DecimalHex(std::uint32_t value);

// "数量 3", with the allowed range when outside it.
std::string QuantityLine(const std::string& label, std::uint16_t quantity, std::uint16_t most);

// One line per register; by address from `start`, else by position. An odd
// last byte is shown as it is.
void AppendRegisters(std::span<const std::uint8_t> data, std::optional<std::uint32_t> start,
                     std::vector<std::string>& lines);
// `count` bits, eight to a line in address order; by address from `start`,
// else by position.
void AppendBits(std::span<const std::uint8_t> data, std::optional<std::uint32_t> start,
                std::size_t count, std::vector<std::string>& lines);

}  // namespace modbus
