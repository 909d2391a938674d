/*
 * Records the offset just after each LF: "a\nb" gives 2 and 3, while "a\n" gives 2 alone.
 */
#include "app/text/split_after_lf.h"

namespace text {

std::vector<std::size_t> SplitAfterLf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') ends.push_back(i + 1);
  }
  if (size > 0 && (ends.empty() || ends.back() != size)) ends.push_back(size);
  return ends;
}

}  // namespace text
