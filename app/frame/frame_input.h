// Turning the input line into the bytes of a frame.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

// A text that is not a number; the message is UTF-8.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Drops leading and trailing characters up to U+0020, then every space.
QString CleanInput(const QString& text);

// Consecutive character pairs read as hex bytes; an unpaired last character
// is ignored. Throws EConvertError on a pair that is not two hex digits.
std::vector<std::uint8_t> HexFrame(const QString& cleaned);

// The low 8 bits of each UTF-16 code unit.
std::vector<std::uint8_t> TextFrame(const QString& cleaned);
