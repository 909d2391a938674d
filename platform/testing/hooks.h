// What platform_testing plugs into the layer's seam. Internal to the library.
#pragma once

#include <memory>
#include <string>

#include "platform/win/detail/test_hooks.h"

namespace platform::testing {

// Makes the layer consult the faults and the in-memory devices; called by
// the first InjectFault, MemoryDevice::Create or PtyMarks. Idempotent.
void InstallHooks();

// The hooks themselves, one per file.
bool FaultNow(Service service);
bool OpenMemoryDevice(const std::string& name, std::unique_ptr<detail::Device>* device,
                      DWORD* error);
bool PtysMarked();

}  // namespace platform::testing
