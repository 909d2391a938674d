// How typed text becomes bytes and received text is shown. The defaults are
// the seed's rules: spaces removed, each unit's low byte, nothing appended,
// one log line per received chunk.
#pragma once

#include "app/text/encoding.h"

struct TextRules {
  text::LineEnding line_ending = text::LineEnding::kNone;
  // Text mode keeps the spaces inside the text; the ends are trimmed as ever.
  bool keep_spaces = false;
  text::Encoding encoding = text::Encoding::kSeed;
  // Text mode logs a received chunk as one line after each LF.
  bool split_at_lf = false;
  bool operator==(const TextRules&) const = default;
};
