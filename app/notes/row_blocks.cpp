/*
 * Add stores the running total before it counts the new line's rows, so In gets a block's rows by
 * subtracting two neighbouring sums.
 */
#include "app/notes/row_blocks.h"

namespace notes {

void RowBlocks::Add(int64_t rows) {
  if (first_.Due(size_t(lines_))) first_.Add(total_);
  total_ += rows;
  ++lines_;
}

RowBlocks::Known RowBlocks::AtOrBefore(int64_t block) const {
  if (block * kLines >= lines_ || first_.Empty()) return Known{block, total_};
  const auto hit = first_.AtOrBefore(size_t(block * kLines));
  return Known{int64_t(hit.pos) / kLines, hit.value};
}

int64_t RowBlocks::In(int64_t block) const {
  const Known from = AtOrBefore(block);
  // Past the last block this is the grand total, so a block still filling gives its rows so far.
  const Known to = AtOrBefore(block + 1);
  if (from.block != block || to.block != block + 1) return -1;
  return to.before - from.before;
}

void RowBlocks::Clear() {
  first_.Clear();
  lines_ = 0;
  total_ = 0;
}

}  // namespace notes
