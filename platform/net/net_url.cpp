#include "platform/net/detail/net_url.h"

#include <cctype>

#include "platform/net/net_port_url.h"
#include "platform/ports/port_names.h"

namespace platform::detail {

namespace {

bool IsAlnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c));
}
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Five digits at most keep n at 99999 or less, so it cannot overflow before the range test.
// Leading zeros count towards the five: 00080 gives 80, 000080 is refused.
std::optional<std::uint16_t> ParsePort(const std::string& s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n == 0 || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

bool ValidHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!IsAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  return host.front() != '-' && host.front() != '.';
}

// Hex groups, colons, an embedded IPv4 part and a zone ("%eth0").
bool ValidIpv6(const std::string& host) {
  if (host.size() < 2 || host.find(':') == std::string::npos) return false;
  // Without a zone this is npos, which no index exceeds, so the address alphabet applies
  // throughout. With one, the % needs text on both sides, and a second % fails.
  std::size_t zone = host.find('%');
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    bool ok = i > zone ? (IsAlnum(c) || c == '-' || c == '_' || c == '.')
                       : (std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' ||
                          (i == zone && i > 0 && i + 1 < host.size()));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<NetUrl> ParseNetUrl(const std::string& name) {
  if (!HasUrlScheme(name)) return std::nullopt;
  std::size_t sep = name.find("://");
  std::string scheme = Lower(name.substr(0, sep));
  NetUrl url{};
  if (scheme == "rfc2217") {
    url.scheme = NetScheme::kRfc2217;
  } else if (scheme == "tcp") {
    url.scheme = NetScheme::kTcp;
  } else {
    return std::nullopt;
  }
  std::string rest = name.substr(sep + 3);
  // One trailing slash is tolerated; a longer tail stays in the port text and fails there.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::size_t colon;
  // A bracketed host contains colons itself, so the port separator must be the one right after the
  // bracket.
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return std::nullopt;
    url.host = rest.substr(1, close - 1);
    if (!ValidIpv6(url.host)) return std::nullopt;
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string::npos) return std::nullopt;
    url.host = rest.substr(0, colon);
    if (!ValidHostName(url.host)) return std::nullopt;
  }
  auto port = ParsePort(rest.substr(colon + 1));
  if (!port) return std::nullopt;
  url.port = *port;
  return url;
}

}  // namespace platform::detail

namespace platform {

bool IsNetPortUrl(const std::string& name) {
  return detail::ParseNetUrl(name).has_value();
}

}  // namespace platform
