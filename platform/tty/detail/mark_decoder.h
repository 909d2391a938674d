// Undoes the marks a tty with PARMRK puts into what it reads: FF 00 x for a
// byte x that came with a parity or framing error, FF 00 00 for a break,
// FF FF for a plain FF. The error itself is left to the line's counters.
// Pure: no I/O, so it can be tested on made-up reads. Internal to the
// platform layer.
#pragma once

#include <array>
#include <cstddef>

#include "platform/types.h"

namespace platform::detail {

class MarkDecoder {
 public:
  static constexpr std::size_t kMaxHeld = 2;

  // Off: bytes pass unchanged; a held piece still comes out first.
  void SetActive(bool active) { active_ = active; }

  // The start of a mark that the end of the last read cut off. The caller
  // leaves this many bytes free at the front of the next buffer.
  std::size_t Held() const { return held_len_; }

  // `buffer` holds Held() free bytes, then `n` bytes as read. Returns how
  // many decoded bytes now start the buffer; a cut mark at its end is held.
  std::size_t Decode(BYTE* buffer, std::size_t n);

  // Drops a held piece, with the rest of the input (a receive purge).
  void Reset() { held_len_ = 0; }

 private:
  bool active_ = false;
  std::array<BYTE, kMaxHeld> held_{};
  std::size_t held_len_ = 0;
};

}  // namespace platform::detail
