#include "app/notes/row_blocks.h"

namespace notes {

void RowBlocks::Add(int64_t rows) {
  if (lines_ % kLines == 0) first_.push_back(total_);
  total_ += rows;
  ++lines_;
}

int64_t RowBlocks::Before(int64_t block) const {
  return block < int64_t(first_.size()) ? first_[size_t(block)] : total_;
}

void RowBlocks::Clear() {
  std::vector<int64_t>().swap(first_);
  lines_ = 0;
  total_ = 0;
}

}  // namespace notes
