// Received chunks to text, a character cut between two chunks kept whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/text/encoding.h"

namespace text {

struct Decoded {
  std::u16string text;
  // The lead bytes of a character the chunk ended inside; pass them back
  // as `carry_in` with the next chunk.
  std::string carry;
};

// kSeed shows each byte as the Latin-1 character of its code. UTF-8 and GBK
// turn each invalid byte into one U+FFFD and go on at the next byte.
// Throws std::runtime_error when the C library lacks the conversion.
Decoded Decode(std::string_view carry_in, const std::uint8_t* data, std::size_t size, Encoding e);

}  // namespace text
