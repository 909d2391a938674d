// The last request sent to each slave for each function, kept in one block
// of bytes: a copy of it, a snapshot of what a decoder remembers, costs
// little more than the frames themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace modbus {

class RequestMemory {
 public:
  // The frame remembered under `key`, or empty.
  std::span<const std::uint8_t> Find(std::uint16_t key) const;
  // Remembers `frame` under `key`, in place of the one before.
  void Set(std::uint16_t key, std::span<const std::uint8_t> frame);
  size_t HeldBytes() const;

 private:
  struct Entry {
    std::uint16_t key;
    std::uint32_t size;
    std::uint32_t at;  // in bytes_
  };
  std::vector<Entry> entries_;  // by key
  std::vector<std::uint8_t> bytes_;
};

}  // namespace modbus
