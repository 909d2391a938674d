/*
 * Defines the shared atomic hook pointer, null before any dynamic initialisation runs.
 */
#include "platform/win/detail/test_hooks.h"

namespace platform::detail {

constinit std::atomic<const TestHooks*> g_test_hooks{nullptr};

}  // namespace platform::detail
