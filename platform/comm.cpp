// The serial device services: thin, each finds the comm file and hands the
// work to its device or its overlapped engine.
#include "platform/comm.h"

#include "platform/detail/comm_file.h"
#include "platform/detail/test_hooks.h"
#include "platform/detail/wide_name.h"
#include "platform/errors.h"

namespace platform {

namespace {

using detail::CommFile;
using testing::Service;

// Finds the file, lets a test device log the call, consults injected faults.
std::shared_ptr<CommFile> Enter(Service service, HANDLE h, const char* name, DWORD arg) {
  auto file = detail::Lookup<CommFile>(h);
  if (file) file->device().Record(name, arg);
  // Checked after the logging, so a call made to fail still shows in the device's log. A fault
  // also wins over a bad handle: ERROR_INVALID_HANDLE is then not set here.
  if (testing::ShouldFail(service)) return nullptr;
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Turns an engine or device error code into the Windows convention. Success leaves the last error
// as it was, so callers may read it only after FALSE.
BOOL Done(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

// Without a record the call completes before returning, as a non-overlapped
// handle would.
template <class Start>
BOOL Overlapped(CommFile& file, OVERLAPPED* ov, DWORD* count, Start start) {
  OVERLAPPED local{};
  // The engine files results under the record's address, so a call without a record borrows the
  // address of a local one. That address must stay valid until the operation ends, which the
  // waiting Result below ensures.
  OVERLAPPED* key = ov ? ov : &local;
  DWORD error = start(key);
  // With a record, ERROR_IO_PENDING goes on to Done: the caller gets FALSE with that code, meaning
  // started, not failed.
  if (error == ERROR_IO_PENDING && !ov) error = file.engine().Result(key, true, count);
  return Done(error);
}

}  // namespace

// Only the name counts; the access, sharing, creation and flag arguments are ignored. Whether I/O
// is overlapped or blocking is therefore chosen per call, by passing a record or not.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  if (testing::ShouldFail(Service::CreateFile)) return INVALID_HANDLE_VALUE;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Reported if the open fails without storing a code of its own.
  DWORD error = ERROR_GEN_FAILURE;
  HANDLE h = detail::OpenCommFile(detail::Utf8FromUtf16(lpFileName), &error);
  if (h == 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

DWORD GetFileType(HANDLE hFile) {
  auto file = Enter(Service::GetFileType, hFile, "GetFileType", 0);
  return file ? file->device().FileType() : FILE_TYPE_UNKNOWN;
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto file = Enter(Service::SetupComm, hFile, "SetupComm", dwInQueue);
  return file && Done(file->device().Setup(dwInQueue, dwOutQueue));
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto file = Enter(Service::PurgeComm, hFile, "PurgeComm", dwFlags);
  if (!file) return FALSE;
  // Operations are ended before the queues are flushed; the other way round, the engine thread
  // could move more bytes of a pending write into the emptied queue.
  file->engine().Abort(dwFlags);
  return Done(file->device().Flush(dwFlags));
}

BOOL GetCommState(HANDLE hFile, DCB* lpDCB) {
  auto file = Enter(Service::GetCommState, hFile, "GetCommState", 0);
  return file && Done(file->device().GetState(lpDCB));
}

BOOL SetCommState(HANDLE hFile, const DCB* lpDCB) {
  auto file = Enter(Service::SetCommState, hFile, "SetCommState", lpDCB ? lpDCB->BaudRate : 0);
  if (!file) return FALSE;
  DWORD error = file->device().SetState(*lpDCB);
  // The engine follows only once the device has accepted the settings, so a refused DCB leaves its
  // null dropping as it was.
  if (error == ERROR_SUCCESS) file->engine().SetDropNulls(lpDCB->fNull);
  return Done(error);
}

BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
  // Looked up directly rather than through Enter, so this call is neither logged by the device nor
  // open to an injected fault.
  auto file = detail::Lookup<CommFile>(hFile);
  if (!file) return Done(ERROR_INVALID_HANDLE);
  *lpCommTimeouts = file->engine().Timeouts();
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts) {
  auto file = Enter(Service::SetCommTimeouts, hFile, "SetCommTimeouts",
                    lpCommTimeouts ? lpCommTimeouts->ReadIntervalTimeout : 0);
  if (!file) return FALSE;
  file->engine().SetTimeouts(*lpCommTimeouts);
  file->device().NoteTimeouts(*lpCommTimeouts);
  return TRUE;
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto file = Enter(Service::SetCommMask, hFile, "SetCommMask", dwEvtMask);
  if (!file) return FALSE;
  file->engine().SetMask(dwEvtMask);
  file->device().NoteMask(dwEvtMask);
  return TRUE;
}

BOOL GetCommModemStatus(HANDLE hFile, DWORD* lpModemStat) {
  auto file = Enter(Service::GetCommModemStatus, hFile, "GetCommModemStatus", 0);
  return file && Done(file->device().ModemStatus(lpModemStat));
}

BOOL ClearCommError(HANDLE hFile, DWORD* lpErrors, COMSTAT* lpStat) {
  auto file = Enter(Service::ClearCommError, hFile, "ClearCommError", 0);
  if (!file) return FALSE;
  // TakeErrors clears what it returns, so the flags are gone after this call even when lpErrors is
  // null.
  DWORD errors = file->engine().TakeErrors();
  if (lpErrors) *lpErrors = errors;
  if (lpStat) file->device().QueueSizes(lpStat);
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              OVERLAPPED* lpOverlapped) {
  auto file = Enter(Service::ReadFile, hFile, "ReadFile", nNumberOfBytesToRead);
  if (!file) return FALSE;
  return Overlapped(*file, lpOverlapped, lpNumberOfBytesRead, [&](OVERLAPPED* key) {
    return file->engine().StartRead(key, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
  });
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
  auto file = Enter(Service::WriteFile, hFile, "WriteFile", nNumberOfBytesToWrite);
  if (!file) return FALSE;
  return Overlapped(*file, lpOverlapped, lpNumberOfBytesWritten, [&](OVERLAPPED* key) {
    return file->engine().StartWrite(key, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
  });
}

BOOL WaitCommEvent(HANDLE hFile, DWORD* lpEvtMask, OVERLAPPED* lpOverlapped) {
  auto file = Enter(Service::WaitCommEvent, hFile, "WaitCommEvent", 0);
  if (!file) return FALSE;
  // A wait delivers its events through lpEvtMask; the byte count that Overlapped needs somewhere
  // to put is dropped.
  DWORD scratch = 0;
  return Overlapped(*file, lpOverlapped, &scratch,
                    [&](OVERLAPPED* key) { return file->engine().StartWait(key, lpEvtMask); });
}

BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped, DWORD* lpNumberOfBytesTransferred,
                         BOOL bWait) {
  if (testing::ShouldFail(Service::GetOverlappedResult)) return FALSE;
  auto file = detail::Lookup<CommFile>(hFile);
  if (!file || !lpOverlapped) return Done(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  DWORD count = 0;
  DWORD error = file->engine().Result(lpOverlapped, bWait, &count);
  // Stored whatever the error, so the caller's variable holds 0 or the bytes Result reported, not
  // a stale value.
  if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = count;
  return Done(error);
}

BOOL CancelIoEx(HANDLE hFile, OVERLAPPED* lpOverlapped) {
  auto file = detail::Lookup<CommFile>(hFile);
  if (!file) return Done(ERROR_INVALID_HANDLE);
  // Cancel returns false when no operation matched, which the caller sees as ERROR_NOT_FOUND.
  return Done(file->engine().Cancel(lpOverlapped) ? ERROR_SUCCESS : ERROR_NOT_FOUND);
}

}  // namespace platform
