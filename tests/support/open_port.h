// Port names and opening a port the way the component does.
#pragma once

#include <string>

#include "platform/types.h"

namespace test_support {

// ASCII device and COM names to the UTF-16 the services take.
std::u16string Wide(const std::string& name);

// Read-write, exclusive, overlapped; INVALID_HANDLE_VALUE on failure.
platform::HANDLE OpenPort(const std::u16string& name);
platform::HANDLE OpenPort(const std::string& name);

}  // namespace test_support
