/*
 * Names are judged from their text alone, except in DeviceKey, which consults the filesystem to
 * resolve links.
 */
#include "platform/ports/port_names.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace platform {

namespace fs = std::filesystem;

bool HasUrlScheme(const std::string& name) {
  const std::size_t end = name.find("://");
  // "://host" has no scheme and is treated as a path.
  if (end == std::string::npos || end == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.begin() + end, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string DeviceKey(const std::string& device) {
  if (HasUrlScheme(device)) return device;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(device, ec);
  return ec ? device : resolved.string();
}

namespace detail {

unsigned ComNumber(const std::string& name) {
  // Twelve characters leave room for "COM" and nine digits; the first may not be zero, which rules
  // out "COM0" and "COM07".
  if (name.size() < 4 || name.size() > 12 || !name.starts_with("COM") || name[3] == '0') return 0;
  unsigned long n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
    // Checked after each digit, so n cannot overflow: "COM16777215" is the largest name accepted,
    // and "COM16777216" gives 0.
    if (n > 0xFFFFFFu) return 0;
  }
  return static_cast<unsigned>(n);
}

bool NaturalLess(const std::string& a, const std::string& b) {
  return strverscmp(a.c_str(), b.c_str()) < 0;
}

}  // namespace detail

}  // namespace platform
