// Opening an in-memory test device by name. Internal to the platform layer.
#pragma once

#include <memory>
#include <string>

#include "platform/device.h"

namespace platform::detail {

// False when no test device has that name. Otherwise true, with *device set,
// or null and *error set (busy, vanished).
bool OpenMemoryDevice(const std::string& name, std::unique_ptr<Device>* device, DWORD* error);

}  // namespace platform::detail
