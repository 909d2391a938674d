// The rows under each line summed per block of lines: the rows before any
// block's first line are known without keeping a count for every line.
// Past a cap the sums thin out as the view's rows do, so their memory stays
// bounded however long the log: a block between two sums kept is counted
// from its lines' notes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/paging/block_index.h"

namespace notes {

class RowBlocks {
 public:
  static constexpr int64_t kLines = 64;

  // `index_cap`: the sums kept before they thin out, lowered by tests.
  explicit RowBlocks(size_t index_cap = paging::kIndexCap) : first_(size_t(kLines), index_cap) {}

  // The rows under the next line.
  void Add(int64_t rows);
  int64_t Lines() const { return lines_; }
  int64_t Total() const { return total_; }
  struct Known {
    int64_t block;
    int64_t before;  // the rows under the lines before its first
  };
  // The latest block at or before `block` whose rows before it are kept;
  // past the last block, `block` itself with all the rows.
  Known AtOrBefore(int64_t block) const;
  // The rows under block `block`'s lines, or -1 where the sums thinned out.
  int64_t In(int64_t block) const;

  void Clear();
  size_t HeldBytes() const { return first_.HeldBytes(); }

 private:
  // At every kLines-th line, the rows before it.
  paging::BlockIndex<int64_t> first_;
  int64_t lines_ = 0;
  int64_t total_ = 0;
};

}  // namespace notes
