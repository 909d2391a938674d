// Cutting a received chunk into lines for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace text {

// The end offsets of the pieces, each cut just after an LF; an unended tail
// is the last piece. Empty input gives no piece.
std::vector<std::size_t> SplitAfterLf(const std::uint8_t* data, std::size_t size);

}  // namespace text
