// A value at every block-th position of a sequence that only grows, for
// finding where to start counting from, in memory that stays bounded however
// long the sequence: past `cap` entries the block doubles and every other
// entry goes, so a look-up lands at most one (longer) block before what it
// asks for. The newest positions, where a log is mostly looked at, keep the
// finest block in a short tail of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace paging {

// Some MiB at most for each of the log's indexes, against a bound of hundreds.
inline constexpr size_t kIndexCap = size_t{1} << 18;

template <class T>
class BlockIndex {
 public:
  // Entries at the finest block that the newest positions keep at least, so
  // that a view of the last few thousand lines never counts over a long block.
  static constexpr size_t kFineTail = 64;

  // `base` is the finest block; `cap` (at least 2) the entries before it coarsens.
  BlockIndex(size_t base, size_t cap) : base_(base), cap_(std::max<size_t>(cap, 2)), block_(base) {}

  // Whether the position that comes next wants an entry (given to Add).
  bool Due(size_t pos) const { return pos % base_ == 0; }
  // The entry for the next due position: 0, base, 2 * base, ...
  void Add(const T& value);
  bool Empty() const { return added_ == 0; }
  // Forgets every entry and gives the memory back.
  void Clear();

  struct Hit {
    size_t pos;
    T value;
  };
  // The nearest entry at or before `pos`; not Empty().
  Hit AtOrBefore(size_t pos) const;
  // The last entry not after `key`, for entries ascending with their
  // positions: `less(key, hit)` orders them, told each entry's position too.
  // The first if all are after.
  template <class Key, class Less>
  Hit LastNotAfter(const Key& key, Less less) const;

  // The longest stretch a look-up may land before what it asks for.
  size_t Block() const { return block_; }
  size_t HeldBytes() const { return (coarse_.capacity() + tail_.capacity()) * sizeof(T); }

 private:
  void Coarsen();
  void Push(std::vector<T>& to, const T& value, size_t limit);
  size_t TailLimit() const { return std::min(std::max(2 * (block_ / base_), 2 * kFineTail), cap_); }

  size_t base_;
  size_t cap_;
  size_t block_;
  size_t added_ = 0;
  // coarse_[k] is at position k * block_.
  std::vector<T> coarse_;
  // tail_[j] is at tail_from_ + j * base_, up to the newest entry.
  std::vector<T> tail_;
  size_t tail_from_ = 0;
};

template <class T>
void BlockIndex<T>::Add(const T& value) {
  const size_t pos = added_ * base_;
  ++added_;
  if (pos % block_ == 0 && coarse_.size() == cap_) Coarsen();
  if (pos % block_ == 0) Push(coarse_, value, cap_);
  // Half the tail goes once it spans two blocks (or twice its least): it
  // always spans at least one, and its least, as far as the cap allows.
  const size_t limit = TailLimit();
  if (tail_.size() >= limit) {
    const size_t drop = tail_.size() - limit / 2;
    tail_.erase(tail_.begin(), tail_.begin() + std::ptrdiff_t(drop));
    tail_from_ += drop * base_;
  }
  if (tail_.empty()) tail_from_ = pos;
  Push(tail_, value, limit);
}

template <class T>
void BlockIndex<T>::Push(std::vector<T>& to, const T& value, size_t limit) {
  // Grown by hand so that no doubling overshoots the limit.
  if (to.size() == to.capacity()) to.reserve(std::min(limit, std::max<size_t>(8, 2 * to.size())));
  to.push_back(value);
}

template <class T>
void BlockIndex<T>::Coarsen() {
  const size_t kept = (coarse_.size() + 1) / 2;
  for (size_t k = 1; k < kept; ++k) coarse_[k] = coarse_[2 * k];
  coarse_.resize(kept);
  block_ *= 2;
}

template <class T>
void BlockIndex<T>::Clear() {
  std::vector<T>().swap(coarse_);
  std::vector<T>().swap(tail_);
  block_ = base_;
  added_ = 0;
  tail_from_ = 0;
}

template <class T>
typename BlockIndex<T>::Hit BlockIndex<T>::AtOrBefore(size_t pos) const {
  if (pos >= tail_from_) {
    const size_t j = std::min((pos - tail_from_) / base_, tail_.size() - 1);
    return Hit{tail_from_ + j * base_, tail_[j]};
  }
  // The tail starts at or before the end of the last coarse block.
  const size_t k = std::min(pos / block_, coarse_.size() - 1);
  return Hit{k * block_, coarse_[k]};
}

template <class T>
template <class Key, class Less>
typename BlockIndex<T>::Hit BlockIndex<T>::LastNotAfter(const Key& key, Less less) const {
  const auto last_not_after = [&](const std::vector<T>& in, size_t from, size_t step) {
    size_t lo = 0, hi = in.size();  // to the first entry after the key
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (less(key, Hit{from + mid * step, in[mid]})) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    const size_t j = lo == 0 ? 0 : lo - 1;
    return Hit{from + j * step, in[j]};
  };
  if (!less(key, Hit{tail_from_, tail_.front()})) return last_not_after(tail_, tail_from_, base_);
  return last_not_after(coarse_, 0, block_);
}

}  // namespace paging
