// The Telnet side of an RFC 2217 connection, over libtelnet: offers the
// options, escapes data, and splits what the server sends into data and
// COM-PORT-OPTION payloads. No sockets: bytes in, callbacks out. Any libtelnet
// warning or error, compression the client never asked for, or the option
// withdrawn once agreed breaks the link for good: nothing after it is data.
// A server that refuses the option (DONT before it agreed) breaks it too, and
// is told apart: libtelnet reports no refusal of a pending offer, so the link
// watches the stream for it until the option is agreed.
// Internal to the platform layer.
#pragma once

#include <cstddef>

#include "platform/net/detail/telnet_comport.h"
#include "platform/types.h"

struct telnet_t;
union telnet_event_t;

namespace platform::detail {

class TelnetLink {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void OnData(const BYTE* data, std::size_t size) = 0;
    // A COM-PORT-OPTION subnegotiation's payload, IAC already undone.
    virtual void OnComPort(const BYTE* data, std::size_t size) = 0;
    // Bytes for the socket.
    virtual void OnSend(const BYTE* data, std::size_t size) = 0;
    // The server agreed to the option.
    virtual void OnAccepted() = 0;
  };

  explicit TelnetLink(Handler& handler);
  ~TelnetLink();
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  void Start();
  // False once the link is broken; later input is ignored.
  bool Receive(const BYTE* data, std::size_t size);
  void SendData(const BYTE* data, std::size_t size);
  void SendComPort(const comport::Payload& payload);

  bool Accepted() const { return accepted_; }
  bool Broken() const { return broken_; }
  // The server said DONT to the option before agreeing to it.
  bool Refused() const { return refused_; }

 private:
  // Finds IAC DONT COM-PORT-OPTION in the server's stream, outside
  // subnegotiations and escaped data.
  class RefusalScan {
   public:
    bool Refuses(BYTE byte);

   private:
    enum class State { kData, kIac, kDont, kOption, kSub, kSubIac };
    State state_ = State::kData;
  };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(const telnet_event_t& event);
  void Feed(const BYTE* data, std::size_t size);

  Handler& handler_;
  telnet_t* telnet_;
  RefusalScan scan_;
  bool accepted_ = false;
  bool broken_ = false;
  bool refused_ = false;
};

}  // namespace platform::detail
