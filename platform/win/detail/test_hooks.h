// The one seam the test library (platform_testing) plugs into: injected
// faults and in-memory devices. Empty in the shipped programs, where each
// check costs one relaxed load. Internal to the platform layer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform::detail {
class Device;
}

namespace platform::testing {

// The services a test can make fail.
enum class Service : BYTE {
  CreateFile,
  GetFileType,
  SetupComm,
  PurgeComm,
  GetCommState,
  SetCommState,
  SetCommTimeouts,
  SetCommMask,
  WaitCommEvent,
  ReadFile,
  WriteFile,
  GetOverlappedResult,
  ClearCommError,
  GetCommModemStatus,
  CommBreak,  // SetCommBreak and ClearCommBreak
  CreateEvent,
  WaitForSingleObject,
  WaitForMultipleObjects,
  MsgWaitForMultipleObjects,
  PostMessage,
  PostThreadMessage,
  LocalAlloc,
  CreateThread,
  Count_
};

}  // namespace platform::testing

namespace platform::detail {

struct TestHooks {
  // True when this call must fail; it has set the last error.
  bool (*should_fail)(testing::Service service);
  // False when no test device has that name. Otherwise true, with *device
  // set, or null and *error set (busy, vanished).
  bool (*open_device)(const std::string& name, std::unique_ptr<Device>* device, DWORD* error);
  // True when a pty is to mark its input as a real line's driver does.
  bool (*ptys_marked)();
};

// Set once, to a constant-initialized table, by the test library.
extern std::atomic<const TestHooks*> g_test_hooks;

inline const TestHooks* InstalledTestHooks() {
  return g_test_hooks.load(std::memory_order_relaxed);
}

}  // namespace platform::detail

namespace platform::testing {

// For the layer itself: true when this call must fail; sets the last error.
inline bool ShouldFail(Service service) {
  const detail::TestHooks* hooks = detail::InstalledTestHooks();
  return hooks != nullptr && hooks->should_fail(service);
}

}  // namespace platform::testing
