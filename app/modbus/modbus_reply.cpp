#include "app/modbus/modbus_reply.h"

#include <algorithm>

#include "app/modbus/modbus_request.h"
#include "app/modbus/modbus_text.h"

namespace modbus {
namespace {

const char kNoRequest[] = "没有对应的请求，地址未知";

// Coils or discrete inputs: the request gives the first address and how
// many of the data bits count.
void DescribeBitsRead(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request,
                      std::vector<std::string>& lines) {
  const std::size_t count = frame[2];
  const auto data = frame.subspan(3, count);
  lines.push_back("字节数 " + std::to_string(count));
  if (request.empty()) {
    lines.push_back(kNoRequest);
    AppendBits(data, std::nullopt, count * 8, lines);
    return;
  }
  const std::uint16_t quantity = Field16(request, 4);
  const std::size_t need = (quantity + 7u) / 8u;
  if (count != need) {
    lines.push_back("字节数与请求不符：请求 " + std::to_string(quantity) + " 位，应为 " +
                    std::to_string(need) + " 字节");
    AppendBits(data, std::nullopt, count * 8, lines);
    return;
  }
  AppendBits(data, Field16(request, 2), quantity, lines);
}

// Holding or input registers, and the read half of a read/write, whose
// request has its read address and quantity at the same places.
void DescribeRegistersRead(std::span<const std::uint8_t> frame,
                           std::span<const std::uint8_t> request, std::vector<std::string>& lines) {
  const std::size_t count = frame[2];
  const auto data = frame.subspan(3, count);
  lines.push_back("字节数 " + std::to_string(count));
  if (request.empty()) {
    lines.push_back(kNoRequest);
    AppendRegisters(data, std::nullopt, lines);
    return;
  }
  const std::uint16_t quantity = Field16(request, 4);
  if (count != quantity * 2u) {
    lines.push_back("字节数与请求不符：请求 " + std::to_string(quantity) + " 个寄存器，应为 " +
                    std::to_string(quantity * 2u) + " 字节");
    AppendRegisters(data, std::nullopt, lines);
    return;
  }
  AppendRegisters(data, Field16(request, 2), lines);
}

// A write's reply repeats the request's fields from the address up to
// `end`; saying nothing when they agree keeps the usual case short.
void CheckEcho(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request,
               std::size_t end, std::vector<std::string>& lines) {
  if (request.size() < end) return;
  if (!std::equal(frame.begin() + 2, frame.begin() + end, request.begin() + 2)) {
    lines.push_back("与请求不符：请求为 " + Bytes(request.subspan(2, end - 2)));
  }
}

}  // namespace

void DescribeReply(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request,
                   std::vector<std::string>& lines) {
  switch (frame[1]) {
    case 0x01:
    case 0x02:
      DescribeBitsRead(frame, request, lines);
      break;
    case 0x03:
    case 0x04:
    case 0x17:
      DescribeRegistersRead(frame, request, lines);
      break;
    case 0x05:
    case 0x06:
      DescribeSingleWrite(frame, lines);
      CheckEcho(frame, request, 6, lines);
      break;
    case 0x0F:
    case 0x10:
      lines.push_back("起始地址 " + DecimalHex(Field16(frame, 2)));
      lines.push_back("数量 " + std::to_string(Field16(frame, 4)));
      CheckEcho(frame, request, 6, lines);
      break;
    case 0x16:
      DescribeMaskWrite(frame, lines);
      CheckEcho(frame, request, 8, lines);
      break;
  }
}

}  // namespace modbus
