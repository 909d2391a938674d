// Whether a device of the port table may join the port list, told without
// opening it: opening a real line raises DTR and RTS, which reset many boards.
#pragma once

#include <string>

namespace platform {

enum class PortCheck {
  kListable,  // a serial line or pty that we may open and nobody holds; a URL
  kBusy,      // another program has it open, or a live UUCP lock names it
  kDenied,    // not readable and writable for us
  kNoPort,    // absent, or no serial device
};

// The same claim check an open makes before open(2), and the permission the
// open would need; a network URL is not connected to.
PortCheck CheckPort(const std::string& device);

}  // namespace platform
