/*
 * Decodes the buffer in place: runs without FF are moved whole, and each mark shrinks to the byte
 * it stands for. A mark cut off at the end is held and put in front of the next read.
 */
#include "platform/tty/detail/mark_decoder.h"

#include <cstring>

namespace platform::detail {

namespace {
constexpr BYTE kEscape = 0xFF;
}  // namespace

std::size_t MarkDecoder::Decode(BYTE* buffer, std::size_t n) {
  if (held_len_ != 0) std::memcpy(buffer, held_.data(), held_len_);
  n += held_len_;
  held_len_ = 0;
  if (!active_) return n;
  std::size_t in = 0, out = 0;
  while (in < n) {
    const void* esc = std::memchr(buffer + in, kEscape, n - in);
    const std::size_t run = esc ? static_cast<const BYTE*>(esc) - (buffer + in) : n - in;
    // out never passes in, as no step writes more than it reads, so bytes still to be decoded are
    // not overwritten.
    if (out != in) std::memmove(buffer + out, buffer + in, run);
    in += run;
    out += run;
    if (!esc) break;
    const std::size_t left = n - in;
    // FF or FF 00 at the end may still become a mark: 41 FF 00 gives 41 and holds two bytes, and
    // if 45 comes next, that call gives 45.
    if (left == 1 || (left == 2 && buffer[in + 1] == 0x00)) {
      std::memcpy(held_.data(), buffer + in, left);
      held_len_ = left;
      break;
    }
    if (buffer[in + 1] == kEscape) {
      buffer[out++] = kEscape;
      in += 2;
    } else if (buffer[in + 1] == 0x00) {
      buffer[out++] = buffer[in + 2];
      in += 3;
    } else {
      // No mark: an FF read before PARMRK was on; it stands for itself.
      buffer[out++] = kEscape;
      in += 1;
    }
  }
  return out;
}

}  // namespace platform::detail
