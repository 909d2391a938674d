// Turning the input line into the bytes of a frame.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "app/frame/text_rules.h"

// A text that is not a number; the message is UTF-8.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Drops leading and trailing characters up to U+0020, then every space
// unless `keep_spaces`.
QString CleanInput(const QString& text, bool keep_spaces = false);

// Consecutive character pairs read as hex bytes; an unpaired last character
// is ignored. Throws EConvertError on a pair that is not two hex digits.
std::vector<std::uint8_t> HexFrame(const QString& cleaned);

// The low 8 bits of each UTF-16 code unit.
std::vector<std::uint8_t> TextFrame(const QString& cleaned);

struct TextFrameResult {
  bool ok;
  std::vector<std::uint8_t> bytes;
  char32_t bad_char;  // the first one the encoding cannot hold, when !ok
};
// The text in the rules' encoding with their line ending after it.
TextFrameResult TextFrame(const QString& cleaned, const TextRules& rules);
