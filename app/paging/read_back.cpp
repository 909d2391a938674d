/*
 * Keeps pieces of the page file in slots: Get answers from the slot with the same key, or has
 * Victim choose one and reads into it. Each Get stamps its slot from tick_, so the smallest stamp
 * is the least recently used.
 */
#include "app/paging/read_back.h"

namespace paging {

ReadBack::ReadBack(size_t slot_bytes, size_t slots)
    : slot_bytes_(slot_bytes), slots_wanted_(slots) {}

ReadBack::Held ReadBack::Get(size_t key, const PageFile& file, uint64_t at, size_t n) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].key == key) {
      slots_[i].used = ++tick_;
      return Held{slots_[i].mem.data(), int(i)};
    }
  }
  const int victim = Victim();
  Slot& slot = slots_[size_t(victim)];
  if (!slot.mem) slot.mem = MappedBytes(slot_bytes_);
  slot.used = ++tick_;
  if (n > slot_bytes_ || !file.Read(at, slot.mem.data(), n)) {
    // A failed read may have overwritten part of the old piece, so its key goes too.
    slot.key = SIZE_MAX;
    return Held{nullptr, victim};
  }
  slot.key = key;
  return Held{slot.mem.data(), victim};
}

int ReadBack::Victim() {
  if (slots_.size() < slots_wanted_) {
    // Growing moves the Slot objects but not their mappings, so data pointers already handed out
    // stay good.
    slots_.emplace_back();
    return int(slots_.size() - 1);
  }
  int oldest = -1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].pins > 0) continue;
    if (oldest < 0 || slots_[i].used < slots_[size_t(oldest)].used) oldest = int(i);
  }
  if (oldest >= 0) return oldest;
  // Every slot is held by a reader still at work.
  slots_.emplace_back();
  return int(slots_.size() - 1);
}

void ReadBack::Clear() {
  // Swapping also frees the vector's storage, which clear() would keep.
  std::vector<Slot>().swap(slots_);
}

size_t ReadBack::HeldBytes() const {
  size_t n = slots_.capacity() * sizeof(Slot);
  for (const Slot& s : slots_) n += s.mem.size();
  return n;
}

}  // namespace paging
