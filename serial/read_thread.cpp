/*
 * Receives from an overlapped serial port handle and reports to a window through posted messages.
 * Execute owns the buffer, the event mask and two OVERLAPPED records; Run starts one event wait
 * and one read, then sleeps until the close event or a request fires, handles the result and
 * starts that request again. Received bytes go from the shared buffer into a heap copy whose
 * pointer is posted. A false return from a Setup or Handle method ends Run, and CleanUp follows.
 * Failed reads and event waits post a hangup request unless the port handle is invalid.
 */
#include "serial/read_thread.h"

#include <cstring>

#include "platform/comm/comm.h"
#include "platform/win/errors.h"
#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"
#include "serial/comm.h"

namespace serial {

using namespace platform;

namespace {

// A bit added here also needs a branch in HandleCommEvent: without one, an event carrying only
// that bit would return false there and end the thread with no hangup request.
constexpr DWORD kCommEvents = EV_RLSD | EV_ERR | EV_RING;

}  // namespace

// The pending requests write into the buffer and the mask; both live here,
// beside the records, until CleanUp has cancelled the requests.
void TReadThread::Execute() {
  OVERLAPPED overlappedRead;
  OVERLAPPED overlappedCommEvent;
  char szInputBuffer[kInputBufferSize];
  DWORD fdwEvtMask = 0;
  DWORD nNumberOfBytesRead = 0;
  // Zeroing also leaves the second hEvent at 0 when the first event cannot be created, so the test
  // below reads a defined value.
  std::memset(&overlappedRead, 0, sizeof overlappedRead);
  std::memset(&overlappedCommEvent, 0, sizeof overlappedCommEvent);

  overlappedRead.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (overlappedRead.hEvent != 0)
    overlappedCommEvent.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (overlappedRead.hEvent == 0 || overlappedCommEvent.hEvent == 0) {
    PostHangupCall();
  } else {
    Run(&overlappedRead, &overlappedCommEvent, szInputBuffer, fdwEvtMask, nNumberOfBytesRead);
  }
  CleanUp(&overlappedRead, &overlappedCommEvent);
}

void TReadThread::Run(OVERLAPPED* lpOverlappedRead, OVERLAPPED* lpOverlappedCommEvent,
                      char* lpszInputBuffer, DWORD& lpfdwEvtMask, DWORD& lpnNumberOfBytesRead) {
  // The order sets the priority: when several handles are signalled, the wait reports the lowest
  // index, so a close wins over port events and those over data.
  const HANDLE HandlesToWaitFor[3] = {hCloseEvent, lpOverlappedCommEvent->hEvent,
                                      lpOverlappedRead->hEvent};

  if (!SetCommMask(hCommFile, kCommEvents)) {
    PostHangupCall();
    return;
  }
  if (!SetupCommEvent(lpOverlappedCommEvent, lpfdwEvtMask)) return;
  if (!SetupReadEvent(lpOverlappedRead, lpszInputBuffer, kInputBufferSize, lpnNumberOfBytesRead))
    return;

  for (;;) {
    switch (WaitForMultipleObjects(3, HandlesToWaitFor, FALSE, INFINITE)) {
      case WAIT_OBJECT_0:
        return;
      case WAIT_OBJECT_0 + 1:
        if (!HandleCommEvent(lpOverlappedCommEvent, lpfdwEvtMask, true)) return;
        if (!SetupCommEvent(lpOverlappedCommEvent, lpfdwEvtMask)) return;
        break;
      case WAIT_OBJECT_0 + 2:
        if (!HandleReadEvent(lpOverlappedRead, lpszInputBuffer, kInputBufferSize,
                             lpnNumberOfBytesRead))
          return;
        if (!SetupReadEvent(lpOverlappedRead, lpszInputBuffer, kInputBufferSize,
                            lpnNumberOfBytesRead))
          return;
        break;
      default:
        PostHangupCall();
        return;
    }
  }
}

// The purge only aborts the read; the cancels make sure neither request
// still refers to its record, event, buffer or mask once Execute returns.
void TReadThread::CleanUp(OVERLAPPED* lpOverlappedRead, OVERLAPPED* lpOverlappedCommEvent) {
  PurgeComm(hCommFile, PURGE_RXABORT | PURGE_RXCLEAR);
  CancelIoEx(hCommFile, lpOverlappedRead);
  CancelIoEx(hCommFile, lpOverlappedCommEvent);
  CloseHandle(lpOverlappedRead->hEvent);
  CloseHandle(lpOverlappedCommEvent->hEvent);
}

// A zero timeout makes this a poll. Any result but a timeout counts as a close, a failed wait
// included.
bool TReadThread::CloseRequested() const {
  return WaitForSingleObject(hCloseEvent, 0) != WAIT_TIMEOUT;
}

bool TReadThread::SetupReadEvent(OVERLAPPED* lpOverlappedRead, char* lpszInputBuffer,
                                 DWORD dwSizeofBuffer, DWORD& lpnNumberOfBytesRead) {
  // A read that completes at once is handled here and the next one started; true means a read is
  // now pending. Checking for a close on each pass lets a steady stream of immediate data still be
  // interrupted.
  for (;;) {
    if (CloseRequested()) return false;
    if (ReadFile(hCommFile, lpszInputBuffer, dwSizeofBuffer, &lpnNumberOfBytesRead,
                 lpOverlappedRead)) {
      if (!HandleReadData(lpszInputBuffer, lpnNumberOfBytesRead)) return false;
      continue;
    }
    const DWORD dwLastError = GetLastError();
    if (dwLastError == ERROR_IO_PENDING) return true;
    if (dwLastError != ERROR_INVALID_HANDLE) PostHangupCall();
    return false;
  }
}

bool TReadThread::HandleReadEvent(OVERLAPPED* lpOverlappedRead, char* lpszInputBuffer,
                                  DWORD /*dwSizeofBuffer*/, DWORD& lpnNumberOfBytesRead) {
  if (GetOverlappedResult(hCommFile, lpOverlappedRead, &lpnNumberOfBytesRead, FALSE))
    return HandleReadData(lpszInputBuffer, lpnNumberOfBytesRead);
  if (GetLastError() != ERROR_INVALID_HANDLE) PostHangupCall();
  return false;
}

bool TReadThread::HandleReadData(const char* lpszInputBuffer, DWORD dwSizeofBuffer) {
  // An empty read ends the thread without a hangup request.
  if (dwSizeofBuffer == 0) return false;
  // The extra byte holds a terminator that the posted size leaves out: 5 bytes received allocate
  // 6, put the 0 at index 5 and post a size of 5.
  auto* lpszPostedBytes = static_cast<char*>(LocalAlloc(LPTR, dwSizeofBuffer + 1));
  if (lpszPostedBytes == nullptr) {
    PostHangupCall();
    return false;
  }
  std::memcpy(lpszPostedBytes, lpszInputBuffer, dwSizeofBuffer);
  lpszPostedBytes[dwSizeofBuffer] = 0;
  return ReceiveData(lpszPostedBytes, dwSizeofBuffer);
}

BOOL TReadThread::ReceiveData(char* lpNewString, DWORD dwSizeofNewString) {
  // A successful post hands the block over with the message, so it must not be touched here
  // afterwards. Only a failed post leaves it to be freed below.
  if (PostMessageW(hComm32Window, PM_RX_DATA, dwSizeofNewString,
                   reinterpret_cast<LPARAM>(lpNewString)))
    return TRUE;
  LocalFree(lpNewString);
  PostHangupCall();
  return FALSE;
}

bool TReadThread::SetupCommEvent(OVERLAPPED* lpOverlappedCommEvent, DWORD& lpfdwEvtMask) {
  for (;;) {
    if (CloseRequested()) return false;
    if (WaitCommEvent(hCommFile, &lpfdwEvtMask, lpOverlappedCommEvent)) {
      // The wait completed at once and the mask is already filled, so there is no overlapped
      // result to fetch and no record is passed.
      if (!HandleCommEvent(nullptr, lpfdwEvtMask, false)) return false;
      continue;
    }
    const DWORD dwLastError = GetLastError();
    if (dwLastError == ERROR_IO_PENDING) return true;
    if (dwLastError != ERROR_INVALID_HANDLE) PostHangupCall();
    return false;
  }
}

bool TReadThread::HandleCommEvent(OVERLAPPED* lpOverlappedCommEvent, DWORD& lpfdwEvtMask,
                                  bool fRetrieveEvent) {
  DWORD dwDummy = 0;
  if (fRetrieveEvent && !GetOverlappedResult(hCommFile, lpOverlappedCommEvent, &dwDummy, FALSE)) {
    if (GetLastError() != ERROR_INVALID_HANDLE) PostHangupCall();
    return false;
  }

  bool fResult = false;
  if (lpfdwEvtMask & EV_ERR) {
    DWORD dwErrors = 0;
    // This fetches the error flags to report and clears the device's error state, which would
    // otherwise hold up further transfers.
    if (!ClearCommError(hCommFile, &dwErrors, nullptr)) {
      if (GetLastError() != ERROR_INVALID_HANDLE) PostHangupCall();
      return false;
    }
    if (!ReceiveError(dwErrors)) return false;
    fResult = true;
  }

  // Carrier and ring seen in one mask are merged into a single message. With EV_ERR set as well,
  // the error has been posted before it.
  DWORD dwModemEvent = 0;
  if (lpfdwEvtMask & EV_RLSD) dwModemEvent = kModemEventCarrier;
  if (lpfdwEvtMask & EV_RING) dwModemEvent |= kModemEventRing;
  if (dwModemEvent != 0) {
    if (!ModemStateChange(dwModemEvent)) return false;
    fResult = true;
  }

  // A completed wait whose mask has none of the subscribed events is treated as a lost line:
  // fResult is still false, so the thread ends too.
  if ((lpfdwEvtMask & kCommEvents) == 0) PostHangupCall();
  return fResult;
}

BOOL TReadThread::ReceiveError(DWORD EvtMask) {
  if (PostMessageW(hComm32Window, PM_RX_ERROR, 0, static_cast<LPARAM>(EvtMask))) return TRUE;
  PostHangupCall();
  return FALSE;
}

BOOL TReadThread::ModemStateChange(DWORD ModemEvent) {
  if (PostMessageW(hComm32Window, PM_MODEM_CHANGE, 0, static_cast<LPARAM>(ModemEvent))) return TRUE;
  PostHangupCall();
  return FALSE;
}

void TReadThread::PostHangupCall() {
  PostMessageW(hComm32Window, PM_HANGUP_REQUEST, 0, 0);
}

}  // namespace serial
