/*
 * Translates a DCB into termios2 settings and modem-line bits, and back. On the way out the base
 * settings are made raw, the bits the DCB governs are cleared, and then they are set anew. On the
 * way back the DCB last applied is the starting point, and only what the driver can tell
 * overwrites it. DTR and RTS travel apart from termios, as TIOCM bits.
 */
#include "platform/device/detail/dcb_termios.h"

#include <sys/ioctl.h>

namespace platform::detail {

namespace {

tcflag_t SizeBits(BYTE byte_size) {
  switch (byte_size) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    // Any size outside 5 to 7 becomes 8 bits.
    default:
      return CS8;
  }
}

BYTE ByteSizeOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

tcflag_t ParityBits(BYTE parity) {
  switch (parity) {
    case ODDPARITY:
      return PARENB | PARODD;
    case EVENPARITY:
      return PARENB;
    case MARKPARITY:
      // With CMSPAR the parity bit is constant, and PARODD selects mark over space.
      return PARENB | CMSPAR | PARODD;
    case SPACEPARITY:
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

BYTE ParityOf(tcflag_t cflag) {
  if (!(cflag & PARENB)) return NOPARITY;
  bool odd = cflag & PARODD;
  if (cflag & CMSPAR) return odd ? MARKPARITY : SPACEPARITY;
  return odd ? ODDPARITY : EVENPARITY;
}

// CRTSCTS switches both directions together, so a request for either one turns it on.
bool WantsCtsRts(const DCB& dcb) {
  return dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
}

}  // namespace

Termios2 MakeRaw(const Termios2& base) {
  Termios2 t = base;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~HUPCL;
  // A read is satisfied by a single byte and the kernel applies no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

Termios2 DcbToTermios(const DCB& dcb, const Termios2& base, LineErrors errors) {
  Termios2 t = MakeRaw(base);
  // Size and speed are multi-bit fields, so they must be cleared first: CS7 ORed onto an old CS8
  // would still read as CS8.
  t.c_cflag &= ~(kCbaud | kCibaud | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= SpeedCode(dcb.BaudRate) | SizeBits(dcb.ByteSize) | ParityBits(dcb.Parity);
  if (dcb.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;  // 1.5 is 2 on Linux
  if (WantsCtsRts(dcb)) t.c_cflag |= CRTSCTS;
  t.c_ispeed = t.c_ospeed = dcb.BaudRate;

  t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF);
  // Marked, not zeroed: a byte with an error keeps its value. Where no error
  // can arrive, marking would only send every byte through the kernel's
  // slow path (FF doubled, each byte looked at); checking stays on.
  if (dcb.fParity)
    t.c_iflag |= errors == LineErrors::kPossible ? (INPCK | PARMRK) : (INPCK | IGNPAR);
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  return t;
}

DCB TermiosToDcb(const Termios2& t, const DCB& applied) {
  DCB dcb = applied;
  dcb.DCBlength = sizeof(DCB);
  dcb.fBinary = 1;
  dcb.BaudRate = t.c_ospeed;
  dcb.ByteSize = ByteSizeOf(t.c_cflag);
  dcb.Parity = ParityOf(t.c_cflag);
  // CSTOPB cannot tell 1.5 from 2 stop bits, so an applied 1.5 is kept and only a contradicting
  // single stop bit becomes 2.
  if (!(t.c_cflag & CSTOPB))
    dcb.StopBits = ONESTOPBIT;
  else if (dcb.StopBits == ONESTOPBIT)
    dcb.StopBits = TWOSTOPBITS;
  dcb.fParity = (t.c_iflag & INPCK) ? 1 : 0;
  dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
  dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
  dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
  dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);

  bool crtscts = t.c_cflag & CRTSCTS;
  // If the applied block asked for just one direction, it stays as it was rather than being
  // widened to both.
  if (crtscts && !WantsCtsRts(applied)) {
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else if (!crtscts) {
    dcb.fOutxCtsFlow = 0;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) dcb.fRtsControl = RTS_CONTROL_ENABLE;
  }
  return dcb;
}

ModemLines ModemLinesFor(const DCB& dcb) {
  ModemLines lines;
  if (dcb.fDtrControl == DTR_CONTROL_ENABLE) lines.set |= TIOCM_DTR;
  if (dcb.fDtrControl == DTR_CONTROL_DISABLE) lines.clear |= TIOCM_DTR;
  if (dcb.fRtsControl == RTS_CONTROL_ENABLE) lines.set |= TIOCM_RTS;
  // Handshake and toggle control land in neither mask, so RTS is left alone for them.
  if (dcb.fRtsControl == RTS_CONTROL_DISABLE) lines.clear |= TIOCM_RTS;
  return lines;
}

void ReadBackControlLines(int tiocm_bits, DCB* dcb) {
  auto fixed = [](DWORD control) { return control == 0 || control == 1; };  // *_DISABLE, *_ENABLE
  if (fixed(dcb->fDtrControl))
    dcb->fDtrControl = (tiocm_bits & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  if (fixed(dcb->fRtsControl))
    dcb->fRtsControl = (tiocm_bits & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

DCB DefaultDcb() {
  // Zeroed members supply the rest of 9600 8N1: NOPARITY and ONESTOPBIT are both 0.
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 8;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

}  // namespace platform::detail
