#include "tools/vdev/rtu_request.h"

namespace vdev {

namespace {

constexpr std::size_t kCheckSize = 2;

unsigned Word(const std::uint8_t* at) {
  return (static_cast<unsigned>(at[0]) << 8) | at[1];
}

bool Within(unsigned value, unsigned low, unsigned high) {
  return value >= low && value <= high;
}

// Address, function, start and count or value, check: the fixed requests.
constexpr std::size_t kPlainRequest = 8;

}  // namespace

std::size_t RequestLength(const std::uint8_t* frame, std::size_t size) {
  if (size < 2) return 0;
  switch (frame[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      return kPlainRequest;
    case 0x0F:
    case 0x10:  // ... count, byte count, data
      return size < 7 ? 0 : 7 + frame[6] + kCheckSize;
    case 0x11:  // report server ID: address and function alone
      return 2 + kCheckSize;
    case 0x16:  // mask write: address, AND mask, OR mask
      return 8 + kCheckSize;
    case 0x17:  // read start and count, write start, count, byte count, data
      return size < 11 ? 0 : 11 + frame[10] + kCheckSize;
    default:
      return kUntilSilence;
  }
}

bool CheckValueHolds(const std::uint8_t* frame, std::size_t size) {
  if (size < 2 + kCheckSize) return false;
  unsigned crc = 0xFFFF;
  for (std::size_t i = 0; i + kCheckSize < size; ++i) {
    crc ^= frame[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

// The limits of the Modbus application protocol, function by function.
std::uint8_t RequestException(const std::uint8_t* frame, std::size_t size) {
  if (RequestLength(frame, size) == kUntilSilence) return kIllegalFunction;
  const std::uint8_t* p = frame + 2;
  bool valid = true;
  switch (frame[1]) {
    case 0x01:
    case 0x02:
      valid = Within(Word(p + 2), 1, 2000);
      break;
    case 0x03:
    case 0x04:
      valid = Within(Word(p + 2), 1, 125);
      break;
    case 0x05:
      valid = Word(p + 2) == 0x0000 || Word(p + 2) == 0xFF00;
      break;
    case 0x0F:
      valid = Within(Word(p + 2), 1, 1968) && p[4] == (Word(p + 2) + 7) / 8;
      break;
    case 0x10:
      valid = Within(Word(p + 2), 1, 123) && p[4] == 2 * Word(p + 2);
      break;
    case 0x17:
      valid = Within(Word(p + 2), 1, 125) && Within(Word(p + 6), 1, 121) && p[8] == 2 * Word(p + 6);
      break;
    default:  // 0x06, 0x11, 0x16: nothing to count
      break;
  }
  return valid ? 0 : kIllegalValue;
}

}  // namespace vdev
