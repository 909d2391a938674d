// DCB <-> termios2 mapping. Pure functions, so they can be tested without a
// device. Internal to the platform layer.
#pragma once

#include "platform/device/detail/termios2.h"
#include "platform/types.h"

namespace platform::detail {

// Raw mode: no line editing, echo, signals or output processing; receiver on,
// modem control ignored. Line format and flow control are kept.
Termios2 MakeRaw(const Termios2& base);

// Whether errors of the line itself (parity, framing, break) can reach the
// reader: not on a pty, which has no line.
enum class LineErrors { kPossible, kNone };

// The termios that carries `dcb`, starting from `base` (raw mode included).
Termios2 DcbToTermios(const DCB& dcb, const Termios2& base,
                      LineErrors errors = LineErrors::kPossible);

// What the line really has, as a DCB. Members termios cannot hold (DTR/RTS
// control, DSR flow, limits, ErrorChar, fNull, ...) come from `applied`, the
// block last accepted; flow flags are corrected to what the driver kept.
DCB TermiosToDcb(const Termios2& t, const DCB& applied);

// TIOCM_* bits to raise and to drop for the DTR/RTS control of `dcb`.
struct ModemLines {
  int set = 0;
  int clear = 0;
};
ModemLines ModemLinesFor(const DCB& dcb);
// Corrects DTR and RTS under fixed control (enable or disable) in `dcb` to
// the state the driver reports in `tiocm_bits`; handshaking keeps its value.
void ReadBackControlLines(int tiocm_bits, DCB* dcb);

// The block a freshly opened port starts from.
DCB DefaultDcb();

}  // namespace platform::detail
