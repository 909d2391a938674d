// Serial device services: opening, settings, overlapped I/O, port events.
#pragma once

#include "platform/types.h"

namespace platform {

// lpFileName: "COMn" goes through the port table, a name starting with '/'
// is a path, a name registered by an in-memory test device is that device.
// Opening is exclusive: a second open of the same device (by anyone honouring
// flock or TIOCEXCL) fails with ERROR_ACCESS_DENIED.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
DWORD GetFileType(HANDLE hFile);

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
BOOL GetCommState(HANDLE hFile, DCB* lpDCB);
BOOL SetCommState(HANDLE hFile, const DCB* lpDCB);
BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts);
BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts);
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, DWORD* lpEvtMask);
// Fails with ERROR_NOT_SUPPORTED on a line without modem lines (a pty, a raw
// TCP port), so nobody shows a state the line does not have.
BOOL GetCommModemStatus(HANDLE hFile, DWORD* lpModemStat);
// Holds the line's transmit side in the break state until ClearCommBreak. A
// pty accepts both and does nothing, as its driver does; a raw TCP port has no
// way to signal one and fails with ERROR_NOT_SUPPORTED.
BOOL SetCommBreak(HANDLE hFile);
BOOL ClearCommBreak(HANDLE hFile);
BOOL ClearCommError(HANDLE hFile, DWORD* lpErrors, COMSTAT* lpStat);

// Overlapped pattern: TRUE = done at once; FALSE with ERROR_IO_PENDING = the
// record's event is set on completion, then GetOverlappedResult collects it.
// Starting an operation resets the record's event.
BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              OVERLAPPED* lpOverlapped);
BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped);
BOOL WaitCommEvent(HANDLE hFile, DWORD* lpEvtMask, OVERLAPPED* lpOverlapped);
BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped, DWORD* lpNumberOfBytesTransferred,
                         BOOL bWait);
// Ends the operation started with lpOverlapped (all of the file's operations
// when it is null); their results read ERROR_OPERATION_ABORTED. Returns only
// once the engine no longer touches the record or its buffer.
BOOL CancelIoEx(HANDLE hFile, OVERLAPPED* lpOverlapped);

}  // namespace platform
