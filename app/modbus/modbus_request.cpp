/*
 * Describes a request by switching on the function code in byte 1 and reading big-endian fields at
 * fixed offsets. The frame must already match its function's request layout, since no length is
 * checked before a read. Quantities outside the protocol's range, or a byte count that disagrees
 * with them, add a remark and the rest is still described.
 */
#include "app/modbus/modbus_request.h"

#include "app/modbus/modbus_text.h"

namespace modbus {
namespace {

// The largest quantities the protocol allows.
constexpr std::uint16_t kMostBitsRead = 2000;
constexpr std::uint16_t kMostRegistersRead = 125;
constexpr std::uint16_t kMostCoilsWritten = 1968;
constexpr std::uint16_t kMostRegistersWritten = 123;
// Two fewer than a plain multiple write: the read address and quantity take four more bytes of the
// same frame.
constexpr std::uint16_t kMostRegistersReadWritten = 121;

void DescribeRead(std::span<const std::uint8_t> frame, std::uint16_t most,
                  std::vector<std::string>& lines) {
  lines.push_back("起始地址 " + DecimalHex(Field16(frame, 2)));
  lines.push_back(QuantityLine("数量", Field16(frame, 4), most));
}

// Quantity, byte count and the values of a multiple write whose count
// stands at `count_at`, the address just before the quantity.
void DescribeMultipleWrite(std::span<const std::uint8_t> frame, std::size_t count_at, bool coils,
                           std::vector<std::string>& lines) {
  // With count_at 6 the address is read at 2 and the quantity at 4; with 10, for 0x17, at 6 and 8.
  const std::uint16_t address = Field16(frame, count_at - 4);
  const std::uint16_t quantity = Field16(frame, count_at - 2);
  const std::size_t count = frame[count_at];
  // Ten coils need (10 + 7) / 8 = 2 bytes, ten registers 20.
  const std::size_t need = coils ? (quantity + 7u) / 8u : quantity * 2u;
  lines.push_back("字节数 " + std::to_string(count));
  // Cut by the frame's own byte count, so a quantity that disagrees cannot move the end of the
  // data.
  const auto data = frame.subspan(count_at + 1, count);
  const bool fits = count == need;
  if (!fits) lines.push_back("字节数与数量不符，应为 " + std::to_string(need));
  // Addresses are given only when count and quantity agree; otherwise the values are numbered by
  // position and coils show every bit of every byte.
  const std::optional<std::uint32_t> start =
      fits ? std::optional<std::uint32_t>(address) : std::nullopt;
  if (coils) {
    AppendBits(data, start, fits ? quantity : count * 8, lines);
  } else {
    AppendRegisters(data, start, lines);
  }
}

}  // namespace

void DescribeSingleWrite(std::span<const std::uint8_t> frame, std::vector<std::string>& lines) {
  lines.push_back("地址 " + DecimalHex(Field16(frame, 2)));
  const std::uint16_t value = Field16(frame, 4);
  // Just 0x06 carries a free 16-bit value; any other function is read as a coil write, where two
  // values are valid.
  if (frame[1] == 0x06) {
    lines.push_back("值 " + DecimalHex(value));
  } else if (value == 0xFF00) {
    lines.push_back("值 0xFF00（通）");
  } else if (value == 0x0000) {
    lines.push_back("值 0x0000（断）");
  } else {
    lines.push_back("值 " + Hex16(value) + "（无效，应为 0xFF00 或 0x0000）");
  }
}

void DescribeMaskWrite(std::span<const std::uint8_t> frame, std::vector<std::string>& lines) {
  lines.push_back("地址 " + DecimalHex(Field16(frame, 2)));
  lines.push_back("与屏蔽 " + Hex16(Field16(frame, 4)));
  lines.push_back("或屏蔽 " + Hex16(Field16(frame, 6)));
}

void DescribeRequest(std::span<const std::uint8_t> frame, std::vector<std::string>& lines) {
  switch (frame[1]) {
    case 0x01:
    case 0x02:
      DescribeRead(frame, kMostBitsRead, lines);
      break;
    case 0x03:
    case 0x04:
      DescribeRead(frame, kMostRegistersRead, lines);
      break;
    case 0x05:
    case 0x06:
      DescribeSingleWrite(frame, lines);
      break;
    case 0x0F:
      lines.push_back("起始地址 " + DecimalHex(Field16(frame, 2)));
      lines.push_back(QuantityLine("数量", Field16(frame, 4), kMostCoilsWritten));
      DescribeMultipleWrite(frame, 6, true, lines);
      break;
    case 0x10:
      lines.push_back("起始地址 " + DecimalHex(Field16(frame, 2)));
      lines.push_back(QuantityLine("数量", Field16(frame, 4), kMostRegistersWritten));
      DescribeMultipleWrite(frame, 6, false, lines);
      break;
    case 0x16:
      DescribeMaskWrite(frame, lines);
      break;
    // Two address and quantity pairs, the read one first; the byte count at 10 belongs to the
    // write.
    case 0x17:
      lines.push_back("读起始地址 " + DecimalHex(Field16(frame, 2)));
      lines.push_back(QuantityLine("读数量", Field16(frame, 4), kMostRegistersRead));
      lines.push_back("写起始地址 " + DecimalHex(Field16(frame, 6)));
      lines.push_back(QuantityLine("写数量", Field16(frame, 8), kMostRegistersReadWritten));
      DescribeMultipleWrite(frame, 10, false, lines);
      break;
  }
}

}  // namespace modbus
