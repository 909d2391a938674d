/*
 * Builds the four Modbus tables and fills each entry from its address: at 5, coil 0, discrete
 * input 1, holding register 0x1005 and input register 0x2005.
 */
#include "tools/vdev/registers.h"

namespace vdev {

modbus_mapping_t* NewRegisterMap() {
  modbus_mapping_t* map = modbus_mapping_new_start_address(0, kRegisterCount, 0, kRegisterCount, 0,
                                                           kRegisterCount, 0, kRegisterCount);
  if (map == nullptr) return nullptr;
  for (int i = 0; i < kRegisterCount; ++i) {
    map->tab_bits[i] = CoilValue(i);
    map->tab_input_bits[i] = DiscreteValue(i);
    map->tab_registers[i] = HoldingValue(i);
    map->tab_input_registers[i] = InputValue(i);
  }
  return map;
}

}  // namespace vdev
