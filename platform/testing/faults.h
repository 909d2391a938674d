// Fault injection for tests: makes a listed service fail with a chosen error.
// Part of platform_testing; the shipped programs never link it.
#pragma once

#include "platform/win/detail/test_hooks.h"

namespace platform::testing {

// The next `times` calls of `service`, after `skip` calls that succeed, fail
// with `error` (GetLastError gives it; handle-returning services give their
// failure value). times == 0 means every call from then on.
void InjectFault(Service service, DWORD error, unsigned skip = 0, unsigned times = 1);
void ClearFaults();

// How often the calling thread has called `service` while the hooks were
// installed, failed or not: tells a test that a wait was never made.
unsigned CallsOnThisThread(Service service);

}  // namespace platform::testing
