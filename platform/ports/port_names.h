// The rules for port names, each written once: which names are URLs, when
// two paths are one device, what number a COM name carries, and how device
// names sort.
#pragma once

#include <string>

namespace platform {

// "rfc2217://host:7000", "tcp://host:port": a name that is never a path,
// whether or not the rest of it parses.
bool HasUrlScheme(const std::string& name);

// One device, however many links lead to it: a URL as it is written, a path
// with its links and dot-dots resolved as far as it exists and the rest
// lexically, so that a device that is gone keys as it will when it is back.
std::string DeviceKey(const std::string& device);

namespace detail {

// n for "COMn" (n >= 1, no sign or leading zero), else 0.
unsigned ComNumber(const std::string& name);
// "ttyS2" before "ttyS10", however long the run of digits.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace detail

}  // namespace platform
