// A request answered through libmodbus's own master, kept apart from the
// window's headers (libmodbus defines TRUE and FALSE as macros).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The full reply (check value included, verified by libmodbus) to `request`
// (check value appended by libmodbus); empty on failure.
std::vector<std::uint8_t> ReferenceReply(const std::string& path,
                                         const std::vector<std::uint8_t>& request);
