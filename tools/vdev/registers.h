// The device's data: recognisable values, so a reply tells which table and
// address it came from.
#pragma once

#include <modbus/modbus.h>

#include <cstdint>

namespace vdev {

inline constexpr int kRegisterCount = 256;  // addresses 0x0000 to 0x00FF in each table

inline constexpr std::uint16_t HoldingValue(int address) {
  return 0x1000 + address;
}
inline constexpr std::uint16_t InputValue(int address) {
  return 0x2000 + address;
}
inline constexpr bool CoilValue(int address) {
  return address % 2 == 0;
}
inline constexpr bool DiscreteValue(int address) {
  return address % 2 == 1;
}

// Null when out of memory; release with modbus_mapping_free.
modbus_mapping_t* NewRegisterMap();

}  // namespace vdev
