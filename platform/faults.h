// Fault injection for tests: makes a listed service fail with a chosen error.
// Production code pays one relaxed atomic load per call while nothing is armed.
#pragma once

#include "platform/types.h"

namespace platform::testing {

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

// The next `times` calls of `service`, after `skip` calls that succeed, fail
// with `error` (GetLastError gives it; handle-returning services give their
// failure value). times == 0 means every call from then on.
void InjectFault(Service service, DWORD error, unsigned skip = 0, unsigned times = 1);
void ClearFaults();

// For the layer itself: true when this call must fail; sets the last error.
bool ShouldFail(Service service);

}  // namespace platform::testing
