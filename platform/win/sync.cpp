// Events, waits and handle closing on top of the handle table (handles.cpp).
#include "platform/win/sync.h"

#include <chrono>
#include <thread>

#include "platform/win/detail/handles.h"
#include "platform/win/detail/test_hooks.h"
#include "platform/win/detail/trace.h"
#include "platform/win/errors.h"

namespace platform {

HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName) {
  if (testing::ShouldFail(testing::Service::CreateEvent)) return 0;
  // Refused rather than ignored, so a caller counting on a shared named event finds out at once.
  if (lpEventAttributes != nullptr || lpName != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return detail::RegisterHandle(
      std::make_shared<detail::Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = detail::Lookup<detail::Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = detail::Lookup<detail::Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  if (testing::ShouldFail(testing::Service::WaitForSingleObject)) return WAIT_FAILED;
  // These shared pointers keep the objects alive for the whole wait, even if another thread closes
  // a handle meanwhile.
  std::vector<std::shared_ptr<detail::Waitable>> objects;
  if (!detail::ResolveWaitables(1, &hHandle, objects)) return WAIT_FAILED;
  return detail::WaitAny(objects, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
  if (testing::ShouldFail(testing::Service::WaitForMultipleObjects)) return WAIT_FAILED;
  // Checked before the array is touched: a null pointer or a count outside 1 to
  // MAXIMUM_WAIT_OBJECTS never reaches ResolveWaitables.
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Refused even for a single handle, where wait-all and wait-any would mean the same.
  if (bWaitAll != FALSE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<detail::Waitable>> objects;
  if (!detail::ResolveWaitables(nCount, lpHandles, objects)) return WAIT_FAILED;
  return detail::WaitAny(objects, dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
  bool traced = false;
  // Whether to trace has to be settled before the close, as the handle no longer leads to its
  // object afterwards. The looked-up reference ends with this block, so tracing does not prolong
  // the object's life past the close.
  if (detail::TraceOn()) {
    const auto object = detail::Lookup<detail::KernelObject>(hObject);
    traced = object && object->TracesClose();
  }
  if (!detail::CloseHandleEntry(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Reached only after a successful close; a failed one leaves no trace line here.
  if (traced) detail::TraceCall("CloseHandle", detail::HandleText(hObject), TRUE);
  return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
  // Zero gives up the rest of the time slice without a timed sleep.
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // INFINITE is the largest DWORD, 4294967295; taken as milliseconds it would end after about 49.7
  // days, so this case loops and never returns.
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

}  // namespace platform
