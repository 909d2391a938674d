// Events, waits and handle closing.
#pragma once

#include "platform/types.h"

namespace platform {

// lpEventAttributes must be null; lpName must be null (unnamed events only).
HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Works on events and thread handles (signalled once the thread has ended).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Wait-any only (bWaitAll must be FALSE); the lowest signalled index wins.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);

BOOL CloseHandle(HANDLE hObject);

void Sleep(DWORD dwMilliseconds);

}  // namespace platform
