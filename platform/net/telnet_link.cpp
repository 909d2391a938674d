/*
 * Runs the Telnet side of a COM port connection on top of libtelnet. Received bytes go through
 * Receive into the library, whose events come back through OnEvent to Handle and on to the
 * handler; outgoing data and COM port payloads enter the library and leave through OnSend. Once
 * broken_ is set, nothing more is fed in either way and Receive returns false. Acceptance of the
 * COM port option is reported once, and losing it afterwards breaks the link.
 */
#include "platform/net/detail/telnet_link.h"

#include <libtelnet.h>

namespace platform::detail {

namespace {

// The columns are the option, whether this side may enable it, and whether the peer may. The COM
// port option is offered from this side only. The -1 row ends the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {comport::kOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

const BYTE* Bytes(const char* p) {
  return reinterpret_cast<const BYTE*>(p);
}

}  // namespace

// libtelnet keeps this pointer for its callbacks, so the link must stay at one address while it
// lives.
TelnetLink::TelnetLink(Handler& handler)
    : handler_(handler), telnet_(telnet_init(kOptions, &TelnetLink::OnEvent, 0, this)) {
  if (!telnet_) broken_ = true;
}

TelnetLink::~TelnetLink() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetLink::Start() {
  if (broken_) return;
  telnet_negotiate(telnet_, TELNET_WILL, comport::kOption);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
}

// Follows just enough Telnet framing to spot a DONT for the COM port option. The state outlives
// the call, so a sequence split between two reads is still found. Subnegotiation contents are
// skipped, since their bytes could look like a refusal.
bool TelnetLink::RefusalScan::Refuses(BYTE byte) {
  switch (state_) {
    case State::kData:
      if (byte == TELNET_IAC) state_ = State::kIac;
      return false;
    case State::kIac:
      if (byte == TELNET_DONT)
        state_ = State::kDont;
      else if (byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO)
        state_ = State::kOption;
      else
        state_ = byte == TELNET_SB ? State::kSub : State::kData;
      return false;
    case State::kDont:
      state_ = State::kData;
      return byte == comport::kOption;
    case State::kOption:
      state_ = State::kData;
      return false;
    case State::kSub:
      if (byte == TELNET_IAC) state_ = State::kSubIac;
      return false;
    case State::kSubIac:
      state_ = byte == TELNET_SE ? State::kData : State::kSub;
      return false;
  }
  return false;
}

// Up to each refusal the stream goes to libtelnet first, so a DO that came
// before it still counts as agreement.
bool TelnetLink::Receive(const BYTE* data, std::size_t size) {
  std::size_t fed = 0;
  for (std::size_t i = 0; i < size && !broken_ && !accepted_; ++i) {
    if (!scan_.Refuses(data[i])) continue;
    Feed(data + fed, i + 1 - fed);
    fed = i + 1;
    // If the bytes just fed brought an acceptance, this DONT withdraws it and Handle has dealt
    // with it; otherwise the offer itself was refused.
    if (!accepted_ && !broken_) refused_ = broken_ = true;
  }
  if (fed < size) Feed(data + fed, size - fed);
  return !broken_;
}

void TelnetLink::Feed(const BYTE* data, std::size_t size) {
  if (!broken_) telnet_recv(telnet_, reinterpret_cast<const char*>(data), size);
}

void TelnetLink::SendData(const BYTE* data, std::size_t size) {
  if (!broken_) telnet_send(telnet_, reinterpret_cast<const char*>(data), size);
}

void TelnetLink::SendComPort(const comport::Payload& payload) {
  if (broken_) return;
  telnet_subnegotiation(telnet_, comport::kOption, reinterpret_cast<const char*>(payload.data()),
                        payload.size());
}

void TelnetLink::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetLink*>(self)->Handle(*event);
}

void TelnetLink::Handle(const telnet_event_t& ev) {
  // Tested before broken_, so bytes the library wants sent still go out on a broken link.
  if (ev.type == TELNET_EV_SEND) {
    handler_.OnSend(Bytes(ev.data.buffer), ev.data.size);
    return;
  }
  if (broken_) return;  // libtelnet goes on with the rest of its buffer
  switch (ev.type) {
    case TELNET_EV_DATA:
      handler_.OnData(Bytes(ev.data.buffer), ev.data.size);
      break;
    case TELNET_EV_DO:
      if (ev.neg.telopt == comport::kOption && !accepted_) {
        accepted_ = true;
        handler_.OnAccepted();
      }
      break;
    case TELNET_EV_DONT:
    case TELNET_EV_WONT:
      if (ev.neg.telopt == comport::kOption && accepted_) broken_ = true;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev.sub.telopt == comport::kOption) handler_.OnComPort(Bytes(ev.sub.buffer), ev.sub.size);
      break;
    case TELNET_EV_COMPRESS:
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      broken_ = true;
      break;
    default:
      break;
  }
}

}  // namespace platform::detail
