/*
 * Translates between Windows serial structures and the messages of the Telnet COM port option (RFC
 * 2217). Outgoing, SettingsFor turns a DCB into protocol values and Requests turns those into
 * payloads; incoming, Parse decodes a server payload, Confirmed::Take files the value, and
 * ConfirmedDcb merges what was confirmed into the applied DCB. Modem and line state bytes become
 * Win32 status bits and events. Nothing here does any I/O.
 */
#include "platform/net/detail/telnet_comport.h"

namespace platform::detail::comport {

namespace {

// The result always holds a value, so SettingsFor may dereference it; zero makes Requests leave
// the line out.
std::optional<BYTE> ControlOf(DWORD mode, BYTE on, BYTE off) {
  if (mode == 1) return on;   // *_CONTROL_ENABLE
  if (mode == 0) return off;  // *_CONTROL_DISABLE
  return BYTE{0};             // handshake (or toggle): the flow setting owns it
}

// One outbound setting is sent although a DCB can set several flags: CTS wins over DSR, and DSR
// over XON/XOFF.
BYTE OutFlowOf(const DCB& dcb) {
  if (dcb.fOutxCtsFlow) return kOutFlowHardware;
  if (dcb.fOutxDsrFlow) return kOutFlowDsr;
  return dcb.fOutX ? kOutFlowXonXoff : kOutFlowNone;
}

BYTE InFlowOf(const DCB& dcb) {
  if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) return kInFlowHardware;
  if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) return kInFlowDtr;
  return dcb.fInX ? kInFlowXonXoff : kInFlowNone;
}

bool In(BYTE v, std::initializer_list<BYTE> set) {
  for (BYTE s : set)
    if (v == s) return true;
  return false;
}

}  // namespace

Payload Encode(Command command, BYTE value) {
  return {static_cast<BYTE>(command), value};
}

// Most significant byte first: 115200 is 0x0001C200 and follows the command byte as 00 01 C2 00.
Payload EncodeBaudRate(DWORD baud) {
  return {kSetBaudRate, static_cast<BYTE>(baud >> 24), static_cast<BYTE>(baud >> 16),
          static_cast<BYTE>(baud >> 8), static_cast<BYTE>(baud)};
}

std::optional<Settings> SettingsFor(const DCB& dcb) {
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
      dcb.StopBits > TWOSTOPBITS)
    return std::nullopt;
  Settings s;
  s.baud = dcb.BaudRate;
  s.data_size = dcb.ByteSize;
  // The protocol counts parity from 1 where the DCB starts at 0: NOPARITY becomes 1 and
  // SPACEPARITY 5.
  s.parity = static_cast<BYTE>(dcb.Parity + 1);
  static constexpr BYTE kStop[] = {1, 3, 2};  // one, one and a half, two
  s.stop_size = kStop[dcb.StopBits];
  s.out_flow = OutFlowOf(dcb);
  s.in_flow = InFlowOf(dcb);
  s.dtr = *ControlOf(dcb.fDtrControl, kDtrOn, kDtrOff);
  s.rts = *ControlOf(dcb.fRtsControl, kRtsOn, kRtsOff);
  return s;
}

std::vector<Payload> Requests(const Settings& s) {
  std::vector<Payload> out = {EncodeBaudRate(s.baud),          Encode(kSetDataSize, s.data_size),
                              Encode(kSetParity, s.parity),    Encode(kSetStopSize, s.stop_size),
                              Encode(kSetControl, s.out_flow), Encode(kSetControl, s.in_flow)};
  if (s.dtr) out.push_back(Encode(kSetControl, s.dtr));
  if (s.rts) out.push_back(Encode(kSetControl, s.rts));
  return out;
}

std::vector<Payload> Queries() {
  // A zero value asks the server for its current setting instead of changing it.
  return {EncodeBaudRate(0),
          Encode(kSetDataSize, 0),
          Encode(kSetParity, 0),
          Encode(kSetStopSize, 0),
          Encode(kSetControl, kAskOutFlow),
          Encode(kSetControl, kAskInFlow),
          Encode(kSetControl, kAskDtr),
          Encode(kSetControl, kAskRts)};
}

// Replies carry the command raised by kServerOffset, which is taken off again here. Sizes must
// match exactly, except for a signature, which is accepted at whatever length and loses its text.
std::optional<Message> Parse(const BYTE* data, std::size_t size) {
  if (size < 1 || data[0] < kServerOffset || data[0] > kServerOffset + kPurgeData)
    return std::nullopt;
  auto command = static_cast<Command>(data[0] - kServerOffset);
  if (command == kSignature) return Message{command, 0};
  if (command == kFlowSuspend || command == kFlowResume) {
    if (size != 1) return std::nullopt;
    return Message{command, 0};
  }
  if (command == kSetBaudRate) {
    if (size != 5) return std::nullopt;
    DWORD v = (DWORD{data[1]} << 24) | (DWORD{data[2]} << 16) | (DWORD{data[3]} << 8) | data[4];
    return Message{command, v};
  }
  if (size != 2) return std::nullopt;
  return Message{command, data[1]};
}

// Returns true only when the value was acceptable and stored; a rejected reply leaves the earlier
// value in place.
bool Confirmed::Take(const Message& m) {
  auto v = static_cast<BYTE>(m.value);
  switch (m.command) {
    case kSetBaudRate:
      if (m.value == 0) return false;
      baud = m.value;
      return true;
    case kSetDataSize:
      if (v < 5 || v > 8) return false;
      data_size = v;
      return true;
    case kSetParity:
      if (v < 1 || v > 5) return false;
      parity = v;
      return true;
    case kSetStopSize:
      if (v < 1 || v > 3) return false;
      stop_size = v;
      return true;
    case kSetControl:
      // One command covers four independent settings, so the value itself decides which field it
      // belongs to.
      if (In(v, {kOutFlowNone, kOutFlowXonXoff, kOutFlowHardware, kOutFlowDcd, kOutFlowDsr}))
        out_flow = v;
      else if (In(v, {kInFlowNone, kInFlowXonXoff, kInFlowHardware, kInFlowDtr}))
        in_flow = v;
      else if (In(v, {kDtrOn, kDtrOff}))
        dtr = v;
      else if (In(v, {kRtsOn, kRtsOff}))
        rts = v;
      else
        return false;
      return true;
    default:
      return false;
  }
}

DCB ConfirmedDcb(const DCB& applied, const Confirmed& c) {
  DCB dcb = applied;
  if (c.baud) dcb.BaudRate = *c.baud;
  if (c.data_size) dcb.ByteSize = *c.data_size;
  if (c.parity) dcb.Parity = static_cast<BYTE>(*c.parity - 1);
  if (c.stop_size) {
    // Indexed by the protocol value, which Take limits to 1 to 3; entry 0 is filler. Here 2 means
    // two stop bits and 3 one and a half, the reverse of the DCB's order.
    static constexpr BYTE kStopBits[] = {0, ONESTOPBIT, TWOSTOPBITS, ONE5STOPBITS};
    dcb.StopBits = kStopBits[*c.stop_size];
  }
  if (c.out_flow) {
    dcb.fOutxCtsFlow = *c.out_flow == kOutFlowHardware;
    dcb.fOutxDsrFlow = *c.out_flow == kOutFlowDsr;
    dcb.fOutX = *c.out_flow == kOutFlowXonXoff;
  }
  if (c.in_flow) {
    dcb.fInX = *c.in_flow == kInFlowXonXoff;
    // When the server confirms another mode, a requested handshake cannot stand, and the line
    // falls back to enabled.
    if (*c.in_flow == kInFlowHardware) {
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (*c.in_flow == kInFlowDtr) {
      dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    } else if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
    }
  }
  // Must follow the inbound flow step, which decides whether the line is still under handshake.
  // With the handshake given up and kDtrOff confirmed, the line goes from handshake to enabled to
  // disabled.
  if (c.dtr && dcb.fDtrControl != DTR_CONTROL_HANDSHAKE)
    dcb.fDtrControl = *c.dtr == kDtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  if (c.rts && dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && dcb.fRtsControl != RTS_CONTROL_TOGGLE)
    dcb.fRtsControl = *c.rts == kRtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  return dcb;
}

// 0 is DTR, 1 is RTS and -1 neither; a line's codes are taken as one consecutive range.
int ControlLineOf(BYTE control) {
  if (control >= kAskDtr && control <= kDtrOff) return 0;
  if (control >= kAskRts && control <= kRtsOff) return 1;
  return -1;
}

DWORD ModemStatusOf(BYTE state) {
  DWORD ms = 0;
  if (state & kModemCts) ms |= MS_CTS_ON;
  if (state & kModemDsr) ms |= MS_DSR_ON;
  if (state & kModemRi) ms |= MS_RING_ON;
  if (state & kModemCd) ms |= MS_RLSD_ON;
  return ms;
}

// Levels alone would miss a pulse: if CTS drops and returns between two reports, before and after
// agree, but the delta bit still raises EV_CTS.
LineEvents ModemEvents(BYTE before, BYTE after) {
  BYTE changed = static_cast<BYTE>(before ^ after);
  LineEvents e;
  if ((changed & kModemCd) || (after & kModemDeltaCd)) e.events |= EV_RLSD;
  if ((changed & kModemRi) || (after & kModemRiTrailing)) e.events |= EV_RING;
  if ((changed & kModemCts) || (after & kModemDeltaCts)) e.events |= EV_CTS;
  if ((changed & kModemDsr) || (after & kModemDeltaDsr)) e.events |= EV_DSR;
  return e;
}

LineEvents LineStateEvents(BYTE state) {
  LineEvents e;
  if (state & kLineBreak) {
    e.errors |= CE_BREAK;
    e.events |= EV_BREAK;
  }
  if (state & kLineFraming) e.errors |= CE_FRAME;
  if (state & kLineParity) e.errors |= CE_RXPARITY;
  if (state & kLineOverrun) e.errors |= CE_OVERRUN;
  if (e.errors) e.events |= EV_ERR;
  return e;
}

}  // namespace platform::detail::comport
