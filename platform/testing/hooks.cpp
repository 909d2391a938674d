#include "platform/testing/hooks.h"

namespace platform::testing {

namespace {
// Constant-initialized, so the layer's relaxed load of its address is enough.
constinit const detail::TestHooks kHooks{&FaultNow, &OpenMemoryDevice, &PtysMarked};
}  // namespace

void InstallHooks() {
  detail::g_test_hooks.store(&kHooks, std::memory_order_release);
}

}  // namespace platform::testing
