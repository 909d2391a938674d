/*
 * Opens a port by name through CreateFileW; the narrow overload widens the name and passes it on.
 */
#include "tests/support/open_port.h"

#include "platform/comm/comm.h"

namespace test_support {

std::u16string Wide(const std::string& name) {
  // One char becomes one UTF-16 unit, which holds only for ASCII.
  return std::u16string(name.begin(), name.end());
}

platform::HANDLE OpenPort(const std::u16string& name) {
  using namespace platform;
  return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, 0);
}

platform::HANDLE OpenPort(const std::string& name) {
  return OpenPort(Wide(name));
}

}  // namespace test_support
