// The Telnet COM-PORT-OPTION (RFC 2217) as a client speaks it: the payloads of
// the subnegotiations it sends, the server's answers and notifications, and
// how they map to a DCB, modem status and port events. Pure; the Telnet
// framing (IAC escaping, IAC SB ... IAC SE) is libtelnet's.
// Internal to the platform layer.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/device/detail/device.h"
#include "platform/types.h"

namespace platform::detail::comport {

inline constexpr BYTE kOption = 44;
inline constexpr BYTE kServerOffset = 100;

enum Command : BYTE {
  kSignature = 0,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowSuspend = 8,
  kFlowResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};

// SET-CONTROL values, grouped by what they set.
enum Control : BYTE {
  kAskOutFlow = 0,
  kOutFlowNone = 1,
  kOutFlowXonXoff = 2,
  kOutFlowHardware = 3,
  kAskBreak = 4,
  kBreakOn = 5,
  kBreakOff = 6,
  kAskDtr = 7,
  kDtrOn = 8,
  kDtrOff = 9,
  kAskRts = 10,
  kRtsOn = 11,
  kRtsOff = 12,
  kAskInFlow = 13,
  kInFlowNone = 14,
  kInFlowXonXoff = 15,
  kInFlowHardware = 16,
  kOutFlowDcd = 17,
  kInFlowDtr = 18,
  kOutFlowDsr = 19,
};

// PURGE-DATA values.
inline constexpr BYTE kPurgeReceive = 1;
inline constexpr BYTE kPurgeTransmit = 2;
inline constexpr BYTE kPurgeBoth = 3;

// Line-state bits, and the mask asking for the error ones.
inline constexpr BYTE kLineBreak = 16;
inline constexpr BYTE kLineFraming = 8;
inline constexpr BYTE kLineParity = 4;
inline constexpr BYTE kLineOverrun = 2;
inline constexpr BYTE kLineErrorMask = kLineBreak | kLineFraming | kLineParity | kLineOverrun;

// Modem-state bits.
inline constexpr BYTE kModemCd = 128;
inline constexpr BYTE kModemRi = 64;
inline constexpr BYTE kModemDsr = 32;
inline constexpr BYTE kModemCts = 16;
inline constexpr BYTE kModemDeltaCd = 8;
inline constexpr BYTE kModemRiTrailing = 4;
inline constexpr BYTE kModemDeltaDsr = 2;
inline constexpr BYTE kModemDeltaCts = 1;

using Payload = std::vector<BYTE>;

Payload Encode(Command command, BYTE value);
Payload EncodeBaudRate(DWORD baud);  // 0 asks for the current rate

// A line setting in the option's numbering.
struct Settings {
  DWORD baud = 0;
  BYTE data_size = 0;
  BYTE parity = 0;
  BYTE stop_size = 0;
  BYTE out_flow = 0;
  BYTE in_flow = 0;
  BYTE dtr = 0;  // kDtrOn/kDtrOff, 0 when handshaking owns the line
  BYTE rts = 0;  // kRtsOn/kRtsOff, 0 likewise
};

// Null when the block holds a value the option cannot carry.
std::optional<Settings> SettingsFor(const DCB& dcb);
// The requests that set all of `s`, in order.
std::vector<Payload> Requests(const Settings& s);
// The requests asking for every current value.
std::vector<Payload> Queries();

// A server message: an answer (command + 100) with its value.
struct Message {
  Command command;
  DWORD value;
};
// Null for anything that is not a well-formed server message.
std::optional<Message> Parse(const BYTE* data, std::size_t size);

// What the server confirmed so far.
struct Confirmed {
  std::optional<DWORD> baud;
  std::optional<BYTE> data_size, parity, stop_size, out_flow, in_flow, dtr, rts;
  // Takes an answer to SET-BAUDRATE ... SET-CONTROL; false for other messages
  // and for values outside the option's range.
  bool Take(const Message& m);
};

// `applied` with every member the server confirmed replaced by its value.
DCB ConfirmedDcb(const DCB& applied, const Confirmed& c);

// The modem line a SET-CONTROL value asks for or sets: 0 DTR, 1 RTS, -1 none.
int ControlLineOf(BYTE control);

DWORD ModemStatusOf(BYTE modem_state);
// Events for a modem-state notification following `before`.
LineEvents ModemEvents(BYTE before, BYTE after);
LineEvents LineStateEvents(BYTE line_state);

}  // namespace platform::detail::comport
