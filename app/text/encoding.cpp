#include "app/text/encoding.h"

#include <cerrno>

#include "app/text/iconv_handle.h"

namespace text {
namespace {

bool IsHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The character starting at `index`; a surrogate without its partner is
// given as itself.
char32_t CharAt(std::u16string_view text, std::size_t index) {
  const char16_t unit = text[index];
  if (IsHigh(unit) && index + 1 < text.size() && IsLow(text[index + 1])) {
    return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[index + 1]) - 0xDC00);
  }
  return unit;
}

// Byte order fixed here, so the conversion does not depend on the host's.
std::vector<char> ToUtf16Le(std::u16string_view text) {
  std::vector<char> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

EncodeResult Refused(std::u16string_view text, std::size_t index) {
  return {false, {}, index, CharAt(text, index)};
}

EncodeResult EncodeWithIconv(std::u16string_view text, Encoding e) {
  IconvHandle cd(IconvName(e), "UTF-16LE");
  std::vector<char> in = ToUtf16Le(text);
  // Three bytes per unit hold any UTF-8 or GBK output; grown if not.
  std::vector<char> out(in.size() * 3 / 2 + 16);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  std::size_t used = 0;
  // Both encodings are stateless: no shift sequence to write at the end.
  while (in_left > 0) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t rc = cd.Convert(&in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    used = static_cast<std::size_t>(out_ptr - out.data());
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ: not in the encoding, or a lone surrogate; EINVAL: a high
    // surrogate ends the text.
    return Refused(text, static_cast<std::size_t>(in_ptr - in.data()) / 2);
  }
  return {true, std::vector<std::uint8_t>(out.begin(), out.begin() + used), 0, 0};
}

}  // namespace

EncodeResult Encode(std::u16string_view text, Encoding e) {
  if (e == Encoding::kSeed) {
    EncodeResult result{true, {}, 0, 0};
    result.bytes.reserve(text.size());
    for (char16_t unit : text) result.bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    return result;
  }
  return EncodeWithIconv(text, e);
}

const char* LineEndingBytes(LineEnding ending) {
  switch (ending) {
    case LineEnding::kCr:
      return "\r";
    case LineEnding::kLf:
      return "\n";
    case LineEnding::kCrLf:
      return "\r\n";
    case LineEnding::kNone:
      break;
  }
  return "";
}

}  // namespace text
