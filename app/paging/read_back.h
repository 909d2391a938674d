// A few pieces of the page file read back into memory of their own, reused
// oldest first, so reading the whole file leaves no more resident than them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/paging/mapped_bytes.h"
#include "app/paging/page_file.h"

namespace paging {

class ReadBack {
 public:
  // Slots of `slot_bytes` each; more only while every one is pinned.
  ReadBack(size_t slot_bytes, size_t slots);

  struct Held {
    const char* data;  // null when the file could not be read
    int slot;
  };
  // Piece `key` (n <= slot_bytes bytes at `at`), read when no slot holds it.
  // Valid until a later Get reuses the slot, which a pin prevents.
  Held Get(size_t key, const PageFile& file, uint64_t at, size_t n);
  void Pin(int slot) { ++slots_[size_t(slot)].pins; }
  void Unpin(int slot) { --slots_[size_t(slot)].pins; }
  // Gives every slot back.
  void Clear();
  size_t HeldBytes() const;

 private:
  struct Slot {
    size_t key = SIZE_MAX;
    uint64_t used = 0;
    int pins = 0;
    MappedBytes mem;
  };
  int Victim();

  size_t slot_bytes_;
  size_t slots_wanted_;
  uint64_t tick_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace paging
