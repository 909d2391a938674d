#include "app/text/decoder.h"

#include <cerrno>
#include <vector>

#include "app/text/iconv_handle.h"

namespace text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf16Le(std::u16string& text, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
}

Decoded DecodeWithIconv(std::string in, Encoding e) {
  IconvHandle cd("UTF-16LE", IconvName(e));
  Decoded result;
  // One input byte never gives more than one UTF-16 unit in either encoding.
  std::vector<char> out(in.size() * 2 + 16);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  while (in_left > 0) {
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t rc = cd.Convert(&in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    AppendUtf16Le(result.text, out.data(), static_cast<std::size_t>(out_ptr - out.data()));
    if (rc != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    if (error == EINVAL) {
      // The chunk ends inside a character: its lead bytes wait for the rest.
      result.carry.assign(in_ptr, in_left);
      break;
    }
    // EILSEQ, or anything else iconv may report: lose the one byte only.
    result.text.push_back(kReplacement);
    ++in_ptr;
    --in_left;
    cd.Reset();
  }
  return result;
}

}  // namespace

Decoded Decode(std::string_view carry_in, const std::uint8_t* data, std::size_t size, Encoding e) {
  std::string in(carry_in);
  if (size > 0) in.append(reinterpret_cast<const char*>(data), size);
  if (e != Encoding::kSeed) return DecodeWithIconv(std::move(in), e);
  Decoded result;
  result.text.reserve(in.size());
  for (char byte : in) result.text.push_back(static_cast<unsigned char>(byte));
  return result;
}

}  // namespace text
