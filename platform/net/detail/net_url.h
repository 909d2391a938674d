// Network port names: rfc2217://HOST:PORT and tcp://HOST:PORT, HOST being a
// host name, an IPv4 address or a bracketed IPv6 address. Pure.
// Internal to the platform layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::detail {

enum class NetScheme { kRfc2217, kTcp };

struct NetUrl {
  NetScheme scheme;
  std::string host;  // IPv6 without its brackets
  std::uint16_t port;
};

// Null for an unknown scheme or a malformed host or port.
std::optional<NetUrl> ParseNetUrl(const std::string& name);

}  // namespace platform::detail
