// Opening a network port by its URL, through a running scan when there is
// one. Internal to the platform layer.
#pragma once

#include <memory>
#include <string>

#include "platform/device/detail/device.h"

namespace platform::detail {

// Null with *error set when the URL is malformed or the port does not open.
std::unique_ptr<Device> OpenNetDevice(const std::string& url, DWORD* error);

}  // namespace platform::detail
