// The serial device services: thin, each finds the comm file and hands the
// work to its device or its overlapped engine.
#include "platform/comm/comm.h"

#include "platform/comm/detail/comm_file.h"
#include "platform/win/detail/test_hooks.h"
#include "platform/win/detail/trace.h"
#include "platform/win/detail/wide_name.h"
#include "platform/win/errors.h"

namespace platform {

namespace {

using detail::CommFile;
using testing::Service;

// Finds the file, lets a test device log the call, consults injected faults.
std::shared_ptr<CommFile> Enter(Service service, HANDLE h, const char* name, DWORD arg) {
  // The shared pointer is handed back to the caller, so the CommFile stays alive until the service
  // returns, even if another thread drops the handle meanwhile.
  auto file = detail::Lookup<CommFile>(h);
  // Logged before the fault check, so a call that is made to fail still appears in the device's
  // log. An unknown handle has no device to log to.
  if (file) file->device().Record(name, arg);
  if (testing::ShouldFail(service)) return nullptr;
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Turns an error code into the Win32 pair of BOOL and last error. Success leaves the last error
// untouched. ERROR_IO_PENDING counts as a failure here, which is how a started overlapped request
// reports itself: FALSE, with that code as the last error.
BOOL Done(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

// A record the call reads or fills. Optional ones (ClearCommError's) are not
// checked with this.
bool Needed(const void* record) {
  if (record) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Without a record the call completes before returning, as a non-overlapped
// handle would.
template <class Start>
BOOL Overlapped(CommFile& file, OVERLAPPED* ov, DWORD* count, Start start) {
  // Stands in for the caller's record and lives on this stack frame, so a request started with it
  // has to be finished before this function returns.
  OVERLAPPED local{};
  OVERLAPPED* key = ov ? ov : &local;
  DWORD error = start(key);
  // Waits only when the caller gave no record. With one, ERROR_IO_PENDING passes through Done and
  // the caller collects the outcome later with GetOverlappedResult.
  if (error == ERROR_IO_PENDING && !ov) error = file.engine().Result(key, true, count);
  return Done(error);
}

// Serves as the default result text and also as the argument text of calls that have only a handle
// to show; being empty, it adds no comma to the line.
std::string NoResult() {
  return {};
}

// Writes the call's trace line when asked for; the texts are built only then.
template <class Args, class Result = std::string (*)()>
BOOL Traced(BOOL ok, const char* call, HANDLE h, Args args, Result result = NoResult) {
  // `ok` is an argument, so the service has already run when the texts are built, and `args` may
  // run after a failure and must cope with null pointers. `result` runs only on success, so it may
  // read outputs that the call has checked.
  if (!detail::TraceOn()) return ok;
  std::string text = detail::HandleText(h);
  if (std::string more = args(); !more.empty()) text += ", " + more;
  detail::TraceCall(call, text, ok, ok ? result() : std::string());
  return ok;
}

// BaudRate 9600, ByteSize 8, Parity 2 and StopBits 0 give "9600 8E1". Values beyond the tables
// print as "?" instead of indexing past them. The null case is reached from SetCommState, whose
// arguments are traced even when the call is refused.
std::string DcbText(const DCB* dcb) {
  if (!dcb) return "no DCB";
  static const char kParity[] = "NOEMS";
  static const char* const kStop[] = {"1", "1.5", "2"};
  return detail::TraceText("%u %u%c%s", dcb->BaudRate, dcb->ByteSize,
                           dcb->Parity < 5 ? kParity[dcb->Parity] : '?',
                           dcb->StopBits < 3 ? kStop[dcb->StopBits] : "?");
}

std::string Count(const DWORD* count) {
  return count ? detail::TraceText("= %u bytes", *count) : std::string();
}

// The arrow appears only when the open reported a path that differs from the name asked for.
void TraceOpen(const std::string& name, const std::string& path, HANDLE h) {
  std::string args = "\"" + name + "\"";
  if (!path.empty() && path != name) args += " -> " + path;
  detail::TraceCall("CreateFileW", args, h != INVALID_HANDLE_VALUE, "= " + detail::HandleText(h));
}

// Both directions share one Service value, so an injected break fault hits setting and clearing
// alike; the log tells them apart by name and by the argument, 1 or 0.
BOOL Break(HANDLE hFile, bool on) {
  const char* name = on ? "SetCommBreak" : "ClearCommBreak";
  auto file = Enter(Service::CommBreak, hFile, name, on);
  return Traced(file && Done(file->device().SetBreak(on)), name, hFile, NoResult);
}

}  // namespace

// Only the name is used. Access, sharing and flags are ignored, so whether a request is overlapped
// is decided call by call, by the presence of an OVERLAPPED record.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  if (testing::ShouldFail(Service::CreateFile)) return INVALID_HANDLE_VALUE;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Stands as the reported error if the open fails without storing a code of its own.
  DWORD error = ERROR_GEN_FAILURE;
  const std::string name = detail::Utf8FromUtf16(lpFileName);
  std::string path;
  HANDLE h = detail::OpenCommFile(name, &error, &path);
  // OpenCommFile signals failure with 0, while callers of this API test for INVALID_HANDLE_VALUE,
  // so the one is translated into the other.
  if (h == 0) {
    SetLastError(error);
    h = INVALID_HANDLE_VALUE;
  }
  if (detail::TraceOn()) TraceOpen(name, path, h);
  return h;
}

DWORD GetFileType(HANDLE hFile) {
  auto file = Enter(Service::GetFileType, hFile, "GetFileType", 0);
  return file ? file->device().FileType() : FILE_TYPE_UNKNOWN;
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto file = Enter(Service::SetupComm, hFile, "SetupComm", dwInQueue);
  return Traced(file && Done(file->device().Setup(dwInQueue, dwOutQueue)), "SetupComm", hFile,
                [&] { return detail::TraceText("in %u, out %u", dwInQueue, dwOutQueue); });
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto file = Enter(Service::PurgeComm, hFile, "PurgeComm", dwFlags);
  BOOL ok = FALSE;
  if (file) {
    // The engine gets the flags before the device is flushed. Only the flush's code decides the
    // result of the call.
    file->engine().Abort(dwFlags);
    ok = Done(file->device().Flush(dwFlags));
  }
  return Traced(ok, "PurgeComm", hFile, [&] { return detail::TraceText("%#x", dwFlags); });
}

BOOL GetCommState(HANDLE hFile, DCB* lpDCB) {
  auto file = Enter(Service::GetCommState, hFile, "GetCommState", 0);
  // The order matters: a missing file or a null record stops the chain before the device is asked
  // to write through the pointer.
  BOOL ok = file && Needed(lpDCB) && Done(file->device().GetState(lpDCB));
  return Traced(ok, "GetCommState", hFile, NoResult, [&] { return "= " + DcbText(lpDCB); });
}

BOOL SetCommState(HANDLE hFile, const DCB* lpDCB) {
  auto file = Enter(Service::SetCommState, hFile, "SetCommState", lpDCB ? lpDCB->BaudRate : 0);
  BOOL ok = FALSE;
  if (file && Needed(lpDCB)) {
    DWORD error = file->device().SetState(*lpDCB);
    // Set only once the device has accepted the DCB, so a refused one leaves the engine's null
    // dropping as it was.
    if (error == ERROR_SUCCESS) file->engine().SetDropNulls(lpDCB->fNull);
    ok = Done(error);
  }
  return Traced(ok, "SetCommState", hFile, [&] { return DcbText(lpDCB); });
}

BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
  // Looked up directly and not through Enter, so this query is neither logged, traced nor open to
  // injected faults.
  auto file = detail::Lookup<CommFile>(hFile);
  if (!file) return Done(ERROR_INVALID_HANDLE);
  if (!Needed(lpCommTimeouts)) return FALSE;
  *lpCommTimeouts = file->engine().Timeouts();
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts) {
  auto file = Enter(Service::SetCommTimeouts, hFile, "SetCommTimeouts",
                    lpCommTimeouts ? lpCommTimeouts->ReadIntervalTimeout : 0);
  BOOL ok = file && Needed(lpCommTimeouts);
  if (ok) {
    file->engine().SetTimeouts(*lpCommTimeouts);
    file->device().NoteTimeouts(*lpCommTimeouts);
  }
  return Traced(ok, "SetCommTimeouts", hFile, [&] {
    const COMMTIMEOUTS* t = lpCommTimeouts;
    return t ? detail::TraceText("interval %u, read %u*n+%u, write %u*n+%u", t->ReadIntervalTimeout,
                                 t->ReadTotalTimeoutMultiplier, t->ReadTotalTimeoutConstant,
                                 t->WriteTotalTimeoutMultiplier, t->WriteTotalTimeoutConstant)
             : std::string("no time-outs");
  });
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto file = Enter(Service::SetCommMask, hFile, "SetCommMask", dwEvtMask);
  if (file) {
    file->engine().SetMask(dwEvtMask);
    file->device().NoteMask(dwEvtMask);
  }
  return Traced(file != nullptr, "SetCommMask", hFile,
                [&] { return detail::TraceText("%#x", dwEvtMask); });
}

BOOL GetCommMask(HANDLE hFile, DWORD* lpEvtMask) {
  auto file = detail::Lookup<CommFile>(hFile);
  if (!file) return Done(ERROR_INVALID_HANDLE);
  if (!Needed(lpEvtMask)) return FALSE;
  *lpEvtMask = file->engine().Mask();
  return TRUE;
}

BOOL GetCommModemStatus(HANDLE hFile, DWORD* lpModemStat) {
  auto file = Enter(Service::GetCommModemStatus, hFile, "GetCommModemStatus", 0);
  BOOL ok = file && Needed(lpModemStat) && Done(file->device().ModemStatus(lpModemStat));
  return Traced(ok, "GetCommModemStatus", hFile, NoResult,
                [&] { return detail::TraceText("= %#x", *lpModemStat); });
}

BOOL SetCommBreak(HANDLE hFile) {
  return Break(hFile, true);
}

BOOL ClearCommBreak(HANDLE hFile) {
  return Break(hFile, false);
}

BOOL ClearCommError(HANDLE hFile, DWORD* lpErrors, COMSTAT* lpStat) {
  auto file = Enter(Service::ClearCommError, hFile, "ClearCommError", 0);
  DWORD errors = 0;
  if (file) {
    // Called even when lpErrors is null; the local copy also gives the trace its value. Both
    // output pointers are optional, and neither is written without a file.
    errors = file->engine().TakeErrors();
    if (lpErrors) *lpErrors = errors;
    if (lpStat) file->device().QueueSizes(lpStat);
  }
  return Traced(file != nullptr, "ClearCommError", hFile, NoResult, [&] {
    std::string text = detail::TraceText("= errors %#x", errors);
    if (lpStat) text += detail::TraceText(", in %u, out %u", lpStat->cbInQue, lpStat->cbOutQue);
    return text;
  });
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              OVERLAPPED* lpOverlapped) {
  auto file = Enter(Service::ReadFile, hFile, "ReadFile", nNumberOfBytesToRead);
  BOOL ok =
      file && Overlapped(*file, lpOverlapped, lpNumberOfBytesRead, [&](OVERLAPPED* key) {
        // For a request still pending on return, the caller has to keep the buffer and the record
        // valid until it completes.
        return file->engine().StartRead(key, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
      });
  return Traced(
      ok, "ReadFile", hFile, [&] { return detail::TraceText("%u bytes", nNumberOfBytesToRead); },
      [&] { return Count(lpNumberOfBytesRead); });
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
  auto file = Enter(Service::WriteFile, hFile, "WriteFile", nNumberOfBytesToWrite);
  BOOL ok = file && Overlapped(*file, lpOverlapped, lpNumberOfBytesWritten, [&](OVERLAPPED* key) {
              return file->engine().StartWrite(key, lpBuffer, nNumberOfBytesToWrite,
                                               lpNumberOfBytesWritten);
            });
  return Traced(
      ok, "WriteFile", hFile, [&] { return detail::TraceText("%u bytes", nNumberOfBytesToWrite); },
      [&] { return Count(lpNumberOfBytesWritten); });
}

BOOL WaitCommEvent(HANDLE hFile, DWORD* lpEvtMask, OVERLAPPED* lpOverlapped) {
  auto file = Enter(Service::WaitCommEvent, hFile, "WaitCommEvent", 0);
  // Overlapped needs a place for a byte count, which this call does not offer its caller. The
  // events themselves go through lpEvtMask, handed to StartWait.
  DWORD scratch = 0;
  BOOL ok = file && Overlapped(*file, lpOverlapped, &scratch, [&](OVERLAPPED* key) {
              return file->engine().StartWait(key, lpEvtMask);
            });
  return Traced(ok, "WaitCommEvent", hFile, NoResult, [&] {
    return lpEvtMask ? detail::TraceText("= mask %#x", *lpEvtMask) : std::string();
  });
}

BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped, DWORD* lpNumberOfBytesTransferred,
                         BOOL bWait) {
  auto args = [&] { return std::string(bWait ? "wait" : "no wait"); };
  if (testing::ShouldFail(Service::GetOverlappedResult))
    return Traced(FALSE, "GetOverlappedResult", hFile, args);
  auto file = detail::Lookup<CommFile>(hFile);
  // When both the handle and the record are bad, the handle's error is the one reported.
  if (!file || !lpOverlapped)
    return Traced(Done(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE),
                  "GetOverlappedResult", hFile, args);
  // A local count lets the caller pass null and still gives the trace a number. It is copied out
  // on failure too, so the caller's variable is overwritten, with 0 unless Result stored
  // something.
  DWORD count = 0;
  DWORD error = file->engine().Result(lpOverlapped, bWait, &count);
  if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = count;
  return Traced(Done(error), "GetOverlappedResult", hFile, args, [&] { return Count(&count); });
}

BOOL CancelIoEx(HANDLE hFile, OVERLAPPED* lpOverlapped) {
  auto file = detail::Lookup<CommFile>(hFile);
  if (!file) return Done(ERROR_INVALID_HANDLE);
  // A null record is not rejected here but passed on to the engine; a false answer from Cancel
  // becomes ERROR_NOT_FOUND.
  return Done(file->engine().Cancel(lpOverlapped) ? ERROR_SUCCESS : ERROR_NOT_FOUND);
}

}  // namespace platform
