// Whether a text names a network port the console can open, by the same
// parser the open uses; nothing is connected to.
#pragma once

#include <string>

namespace platform {

// rfc2217://HOST:PORT or tcp://HOST:PORT with a well-formed host (a name, an
// IPv4 address or a bracketed IPv6 address) and a port from 1 to 65535.
bool IsNetPortUrl(const std::string& name);

}  // namespace platform
