// Bytes as the log shows them in hex: "XX " per byte, in UTF-16 code units.
// A received chunk of 2048 bytes is 6,144 units, written for every logged line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace text {

// Writes 3 * n units at `out` and returns the end; `out` holds them all.
char16_t* PutHexCells(char16_t* out, const std::uint8_t* bytes, std::size_t n);

// The same a byte at a time, from a table: the reference the fast way is held to.
char16_t* PutHexCellsByTable(char16_t* out, const std::uint8_t* bytes, std::size_t n);

}  // namespace text
