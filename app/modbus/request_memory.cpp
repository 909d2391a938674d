/*
 * Entries stay sorted by key for the binary search, while frames lie in bytes_ in the order they
 * were appended, whatever their keys.
 */
#include "app/modbus/request_memory.h"

#include <algorithm>

namespace modbus {

// The span looks into bytes_ and holds only until the next Set, which may move or overwrite them.
std::span<const std::uint8_t> RequestMemory::Find(std::uint16_t key) const {
  const auto it = std::ranges::lower_bound(entries_, key, {}, &Entry::key);
  if (it == entries_.end() || it->key != key) return {};
  return std::span(bytes_).subspan(it->at, it->size);
}

void RequestMemory::Set(std::uint16_t key, std::span<const std::uint8_t> frame) {
  const auto size = static_cast<std::uint32_t>(frame.size());
  auto it = std::ranges::lower_bound(entries_, key, {}, &Entry::key);
  if (it != entries_.end() && it->key == key) {
    if (it->size == size) {
      std::ranges::copy(frame, bytes_.begin() + it->at);
      return;
    }
    // Another length: the old bytes leave the block, the new ones go at its end.
    const std::uint32_t old_at = it->at;
    const std::uint32_t old_size = it->size;
    bytes_.erase(bytes_.begin() + old_at, bytes_.begin() + old_at + old_size);
    // Closes the gap: with frames of 8 and 6 bytes at 0 and 8, replacing the first moves the
    // second to 0 and puts the new one at 6.
    for (Entry& e : entries_) {
      if (e.at > old_at) e.at -= old_size;
    }
    it->size = size;
    it->at = static_cast<std::uint32_t>(bytes_.size());
  } else {
    it = entries_.insert(it, Entry{key, size, static_cast<std::uint32_t>(bytes_.size())});
  }
  bytes_.insert(bytes_.end(), frame.begin(), frame.end());
}

size_t RequestMemory::HeldBytes() const {
  return sizeof(*this) + entries_.capacity() * sizeof(Entry) + bytes_.capacity();
}

}  // namespace modbus
