// Modbus RTU frames described for the log: what was sent, and each reply
// read against the request it answers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/modbus/request_memory.h"

namespace modbus {

struct Decode {
  // False when the bytes cannot be one frame of their function's layout
  // (too short, too long, a byte count the length does not match). Then
  // `lines` holds only the reason and every other field is zero or empty.
  bool whole_frame = false;
  std::uint8_t slave = 0;
  std::uint8_t function = 0;  // as on the line: 0x83 for an exception to 0x03
  std::string function_name;  // of the function asked for; "未知功能" if not known
  bool is_exception = false;
  std::uint8_t exception_code = 0;
  std::string exception_name;
  bool crc_ok = false;
  std::uint16_t crc_expected = 0;  // computed over the frame's data bytes
  std::uint16_t crc_got = 0;       // its last two bytes, low-order byte first
  std::vector<std::string> lines;  // UTF-8, one description per line
};

// Functions 1 to 6, 15, 16, 22 and 23 are decoded field by field, any
// exception by its code; other functions show their number and the CRC.
class ModbusDecoder {
 public:
  // A whole request with a correct CRC to a single slave is remembered per
  // slave and function, in place of the one before.
  Decode Sent(std::span<const std::uint8_t> frame);
  // Read against the last request remembered for its slave and function:
  // without one, register and bit replies are listed by position only.
  Decode Received(std::span<const std::uint8_t> frame) const;

  // The requests remembered, by slave and function. Handed out shared and
  // never changed after: a request that differs from the one it replaces
  // goes into a copy, so a snapshot costs nothing until then. One thread.
  using Memory = std::shared_ptr<const RequestMemory>;
  // Null when none is remembered.
  Memory Remembered() const { return requests_; }
  // Decodes from here on as when `memory` was taken.
  void Recall(Memory memory);

 private:
  void Remember(std::uint16_t key, std::span<const std::uint8_t> frame);

  // Written in place only while nothing else shares it.
  std::shared_ptr<RequestMemory> requests_;
};

}  // namespace modbus
