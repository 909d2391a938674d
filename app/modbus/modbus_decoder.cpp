#include "app/modbus/modbus_decoder.h"

#include <algorithm>
#include <optional>

#include "app/frame/crc16.h"
#include "app/modbus/modbus_layout.h"
#include "app/modbus/modbus_names.h"
#include "app/modbus/modbus_reply.h"
#include "app/modbus/modbus_request.h"
#include "app/modbus/modbus_text.h"

namespace modbus {
namespace {

constexpr std::uint8_t kExceptionBit = 0x80;

// The function a frame is about: an exception carries it below its flag.
std::uint8_t Asked(std::uint8_t function) {
  return static_cast<std::uint8_t>(function & ~kExceptionBit);
}

// The slave fills the high byte, so no two pairs share a key: slave 0x11 with function 0x03 gives
// 0x1103.
std::uint16_t Key(std::uint8_t slave, std::uint8_t function) {
  return static_cast<std::uint16_t>(slave << 8 | function);
}

Decode NotWhole(const std::string& reason) {
  Decode d;
  d.lines.push_back("不是完整的帧：" + reason);
  return d;
}

std::string FunctionLine(const Decode& d) {
  if (d.is_exception) return "功能 " + Hex8(d.function) + " 异常应答（" + d.function_name + "）";
  return "功能 " + Hex8(d.function) + " " + d.function_name;
}

void CheckCrc(std::span<const std::uint8_t> frame, Decode& d) {
  const std::vector<std::uint8_t> values(frame.begin(), frame.end());
  // Index of the last byte before the two of the CRC: 5 in a frame of 8 bytes. The length check in
  // DecodeFrame keeps this and the reads below within the frame.
  const auto last_data = static_cast<std::int32_t>(frame.size()) - 3;
  d.crc_expected = ComputeCRC16(values, 0, last_data);
  // The low-order byte comes first on the line: 84 0A is read as 0x0A84.
  d.crc_got = static_cast<std::uint16_t>(frame[frame.size() - 2] | frame.back() << 8);
  d.crc_ok = d.crc_expected == d.crc_got;
  if (d.crc_ok) {
    d.lines.push_back("CRC 正确");
    return;
  }
  // Shown in line order, low-order byte first, as the log shows the frame.
  const std::uint8_t want[2] = {static_cast<std::uint8_t>(d.crc_expected & 0xFF),
                                static_cast<std::uint8_t>(d.crc_expected >> 8)};
  d.lines.push_back("CRC 错误：应为 " + Bytes(want) + "（" + Hex16(d.crc_expected) + "），实为 " +
                    Bytes(frame.last(2)) + "（" + Hex16(d.crc_got) + "）");
}

// `request` is null for a frame sent, else the request remembered for the
// reply (empty when there is none).
Decode DecodeFrame(std::span<const std::uint8_t> frame,
                   const std::span<const std::uint8_t>* request) {
  if (frame.size() < kShortestFrame) {
    return NotWhole("只有 " + std::to_string(frame.size()) +
                    " 字节，一帧至少 4 字节（从站、功能、CRC）");
  }
  // Of a function without a known layout, else taken for one frame of it.
  if (frame.size() > kLongestFrame) {
    return NotWhole("有 " + std::to_string(frame.size()) + " 字节，一帧至多 256 字节");
  }
  const std::uint8_t function = frame[1];
  const bool exception = (function & kExceptionBit) != 0;
  std::optional<Layout> layout;
  std::string what;
  if (exception) {
    layout = kExceptionLayout;
    what = "异常应答";
  } else {
    layout = request ? ReplyLayout(function) : RequestLayout(function);
    what = "功能 " + Hex8(function) + (request ? " 的应答" : " 的请求");
  }
  if (layout) {
    const std::string problem = LengthProblem(frame, *layout, what);
    if (!problem.empty()) return NotWhole(problem);
  }

  Decode d;
  d.whole_frame = true;
  d.slave = frame[0];
  d.function = function;
  d.is_exception = exception;
  const char* name = FunctionName(Asked(function));
  d.function_name = name ? name : "未知功能";
  d.lines.push_back("从站 " + std::to_string(d.slave) + (d.slave == 0 ? "（广播）" : ""));
  d.lines.push_back(FunctionLine(d));
  if (exception) {
    d.exception_code = frame[2];
    d.exception_name = ExceptionName(d.exception_code);
    d.lines.push_back("异常码 " + Hex8(d.exception_code) + " " + d.exception_name);
  } else if (layout && request) {
    DescribeReply(frame, *request, d.lines);
  } else if (layout) {
    DescribeRequest(frame, d.lines);
  }
  CheckCrc(frame, d);
  return d;
}

}  // namespace

Decode ModbusDecoder::Sent(std::span<const std::uint8_t> frame) {
  Decode d = DecodeFrame(frame, nullptr);
  // A slave ignores a frame whose CRC is wrong and never answers a
  // broadcast: neither is what a later reply answers.
  if (d.whole_frame && d.crc_ok && !d.is_exception && d.slave != 0 &&
      FunctionName(d.function) != nullptr) {
    Remember(Key(d.slave, d.function), frame);
  }
  return d;
}

void ModbusDecoder::Remember(std::uint16_t key, std::span<const std::uint8_t> frame) {
  if (requests_) {
    // A poller sends the same requests over and over: nothing new to remember.
    if (std::ranges::equal(requests_->Find(key), frame)) return;
  }
  if (!requests_) {
    requests_ = std::make_shared<RequestMemory>();
  } else if (requests_.use_count() > 1) {
    requests_ = std::make_shared<RequestMemory>(*requests_);
  }
  requests_->Set(key, frame);
}

void ModbusDecoder::Recall(Memory memory) {
  // Shared from here on, so the next change copies it first.
  requests_ = std::const_pointer_cast<RequestMemory>(std::move(memory));
}

Decode ModbusDecoder::Received(std::span<const std::uint8_t> frame) const {
  std::span<const std::uint8_t> request;
  if (frame.size() >= 2 && requests_) request = requests_->Find(Key(frame[0], Asked(frame[1])));
  return DecodeFrame(frame, &request);
}

}  // namespace modbus
