// The rows under each line summed per block of lines: the rows before any
// block's first line are known without keeping a count for every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace notes {

class RowBlocks {
 public:
  static constexpr int64_t kLines = 64;

  // The rows under the next line.
  void Add(int64_t rows);
  int64_t Lines() const { return lines_; }
  int64_t Total() const { return total_; }
  // The rows under the lines before block `block`'s first; past the last block, all.
  int64_t Before(int64_t block) const;
  int64_t In(int64_t block) const { return Before(block + 1) - Before(block); }

  void Clear();
  size_t HeldBytes() const { return first_.capacity() * sizeof(int64_t); }

 private:
  std::vector<int64_t> first_;
  int64_t lines_ = 0;
  int64_t total_ = 0;
};

}  // namespace notes
