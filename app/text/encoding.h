// Text to the bytes that go out, in the encoding the user picked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace text {

// kSeed keeps the console's first behaviour: the low byte of each unit.
enum class Encoding { kSeed, kUtf8, kGbk };
enum class LineEnding { kNone, kCr, kLf, kCrLf };

struct EncodeResult {
  bool ok;
  std::vector<std::uint8_t> bytes;  // empty when !ok
  std::size_t bad_index;            // in UTF-16 units; 0 when ok
  char32_t bad_char;                // a lone surrogate is given as itself; 0 when ok
};

// Refuses the whole text at its first character the encoding cannot hold.
// Throws std::runtime_error when the C library lacks the conversion.
EncodeResult Encode(std::u16string_view text, Encoding e);

// "" for kNone; never null.
const char* LineEndingBytes(LineEnding ending);

}  // namespace text
