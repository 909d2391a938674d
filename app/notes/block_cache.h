// A few blocks of notes made again when asked for, kept within a budget of
// bytes and dropped least recently used first; the blocks from a pinned one
// on (the newest lines, followed live) stay whatever the budget.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace notes {

template <class Block>
class BlockCache {
 public:
  explicit BlockCache(size_t budget) : budget_(budget) {}

  // The block kept at `index`, or null; a hit counts as a use. Valid until a
  // later Put or Resize drops it.
  Block* Find(int64_t index) {
    for (Entry& e : entries_) {
      if (e.index == index) {
        e.used = ++tick_;
        return e.block.get();
      }
    }
    return nullptr;
  }
  // Keeps `block` at `index`, in place of one there, and drops others past the budget.
  Block& Put(int64_t index, Block block, size_t bytes) {
    Drop(index);
    entries_.push_back(Entry{index, std::make_unique<Block>(std::move(block)), bytes, ++tick_});
    bytes_ += bytes;
    Block& kept = *entries_.back().block;
    Trim(index);
    return kept;
  }
  // The block at `index` now holds `bytes`.
  void Resize(int64_t index, size_t bytes) {
    for (Entry& e : entries_) {
      if (e.index != index) continue;
      bytes_ = bytes_ - e.bytes + bytes;
      e.bytes = bytes;
    }
    Trim(index);
  }
  void PinFrom(int64_t index) { pinned_from_ = index; }
  void Clear() {
    std::vector<Entry>().swap(entries_);
    bytes_ = 0;
    pinned_from_ = std::numeric_limits<int64_t>::max();
  }
  size_t HeldBytes() const { return bytes_ + entries_.capacity() * sizeof(Entry); }

 private:
  struct Entry {
    int64_t index;
    std::unique_ptr<Block> block;
    size_t bytes;
    uint64_t used;
  };

  void Drop(int64_t index) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.index == index; });
    if (it == entries_.end()) return;
    bytes_ -= it->bytes;
    entries_.erase(it);
  }
  // Over the budget, the least recently used block goes, but never `keep`.
  void Trim(int64_t keep) {
    while (bytes_ > budget_) {
      auto victim = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->index == keep || it->index >= pinned_from_) continue;
        if (victim == entries_.end() || it->used < victim->used) victim = it;
      }
      if (victim == entries_.end()) return;
      bytes_ -= victim->bytes;
      entries_.erase(victim);
    }
  }

  size_t budget_;
  size_t bytes_ = 0;
  uint64_t tick_ = 0;
  int64_t pinned_from_ = std::numeric_limits<int64_t>::max();
  std::vector<Entry> entries_;
};

}  // namespace notes
