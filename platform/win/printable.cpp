/*
 * Masks control bytes one for one, so the text keeps its length.
 */
#include "platform/win/printable.h"

namespace platform {

std::string Printable(std::string text) {
  for (char& c : text) {
    // Unsigned, so UTF-8 bytes from 0x80 up don't compare as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

}  // namespace platform
