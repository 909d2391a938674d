#include "serial/write_thread.h"

#include <chrono>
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

bool IsWriteCopy(const MSG& msg) {
  return msg.hwnd == 0 && msg.message == PM_TX_WRITE;
}

void ReleaseCopy(const MSG& msg) {
  if (IsWriteCopy(msg)) LocalFree(reinterpret_cast<HLOCAL>(msg.lParam));
}

}  // namespace

void TWriteThread::Execute() {
  // Copies posted straight to the queue, not through PostCopy, after the
  // clean-up's drain go when the queue does.
  SetThreadMessageDropHandler(ReleaseCopy);
  OVERLAPPED overlappedWrite;
  std::memset(&overlappedWrite, 0, sizeof overlappedWrite);
  overlappedWrite.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (overlappedWrite.hEvent == 0) {
    PostHangupCall();
  } else {
    Run(&overlappedWrite);
  }
  CleanUp(&overlappedWrite);
}

void TWriteThread::Run(OVERLAPPED* lpOverlappedWrite) {
  bool fNoticePending = true;
  MSG msg;
  for (;;) {
    const BOOL fGotMessage = PeekMessageW(&msg, 0, 0, 0, PM_REMOVE);
    SignalQueueState(true);
    if (!fGotMessage) {
      pFSendDataEmpty->store(true);
      if (fNoticePending && !PostMessageW(hComm32Window, PM_TX_EMPTY, 0, 0)) {
        PostHangupCall();
        return;
      }
      fNoticePending = false;
      const DWORD dwWait = MsgWaitForMultipleObjects(1, &hCloseEvent, FALSE, INFINITE, QS_ALLINPUT);
      if (dwWait == WAIT_OBJECT_0) return;
      if (dwWait == WAIT_OBJECT_0 + 1) continue;
      PostHangupCall();
      return;
    }
    if (CloseRequested()) {
      ReleaseCopy(msg);
      return;
    }
    if (msg.hwnd != 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    if (msg.message != PM_TX_WRITE) continue;
    if (!WriteMessage(lpOverlappedWrite, msg)) return;
    fNoticePending = true;
  }
}

// A write left outstanding by a close or a failed wait is cancelled before
// its copy goes, so the device never reads freed memory.
bool TWriteThread::WriteMessage(OVERLAPPED* lpOverlappedWrite, const MSG& msg) {
  const bool fWritten = WriteChunk(lpOverlappedWrite, reinterpret_cast<const char*>(msg.lParam),
                                   static_cast<DWORD>(msg.wParam));
  if (!fWritten) CancelIoEx(hCommFile, lpOverlappedWrite);
  LocalFree(reinterpret_cast<HLOCAL>(msg.lParam));
  return fWritten;
}

bool TWriteThread::WriteChunk(OVERLAPPED* lpOverlappedWrite, const char* lpszStringToWrite,
                              DWORD dwSizeofStringToWrite) {
  const HANDLE HandlesToWaitFor[2] = {hCloseEvent, lpOverlappedWrite->hEvent};
  DWORD dwOffset = 0;
  DWORD dwRemaining = dwSizeofStringToWrite;
  do {
    DWORD dwWritten = 0;
    if (!WriteFile(hCommFile, lpszStringToWrite + dwOffset, dwRemaining, &dwWritten,
                   lpOverlappedWrite)) {
      const DWORD dwLastError = GetLastError();
      if (dwLastError == ERROR_INVALID_HANDLE) return false;
      if (dwLastError != ERROR_IO_PENDING) {
        PostHangupCall();
        return false;
      }
      const DWORD dwWait = WaitForMultipleObjects(2, HandlesToWaitFor, FALSE, INFINITE);
      if (dwWait == WAIT_OBJECT_0) return false;
      if (dwWait != WAIT_OBJECT_0 + 1) {
        PostHangupCall();
        return false;
      }
      if (!GetOverlappedResult(hCommFile, lpOverlappedWrite, &dwWritten, TRUE)) {
        if (GetLastError() != ERROR_INVALID_HANDLE) PostHangupCall();
        return false;
      }
    }
    dwRemaining -= dwWritten;
    dwOffset += dwWritten;
  } while (dwRemaining > 0);
  return true;
}

// Posts are refused before the drain, so the drain gets every copy that was
// accepted and the flag it sets cannot be undone by a later post.
void TWriteThread::CleanUp(OVERLAPPED* lpOverlappedWrite) {
  const bool fDrain = StopTakingCopies();
  PurgeComm(hCommFile, PURGE_TXABORT | PURGE_TXCLEAR);
  CancelIoEx(hCommFile, lpOverlappedWrite);
  MSG msg;
  while (fDrain && PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) ReleaseCopy(msg);
  pFSendDataEmpty->store(true);
  CloseHandle(lpOverlappedWrite->hEvent);
  SignalQueueState(fDrain);
}

bool TWriteThread::CloseRequested() const {
  return WaitForSingleObject(hCloseEvent, 0) != WAIT_TIMEOUT;
}

void TWriteThread::SignalQueueState(bool fExists) {
  std::lock_guard<std::mutex> lock(queueMutex);
  if (fQueueKnown) return;
  fQueueKnown = true;
  fQueueExists = fExists;
  fTakesCopies = fExists;
  queueSignal.notify_all();
}

// Only a queue that exists is drained: a first peek there would create one.
bool TWriteThread::StopTakingCopies() {
  std::lock_guard<std::mutex> lock(queueMutex);
  fTakesCopies = false;
  return fQueueExists;
}

// Under the same lock as StopTakingCopies: a post either lands before the
// clean-up's drain or is refused.
bool TWriteThread::PostCopy(DWORD dwSizeofCopy, void* lpCopy) {
  std::lock_guard<std::mutex> lock(queueMutex);
  if (!fTakesCopies) return false;
  const bool fWasEmpty = pFSendDataEmpty->exchange(false);
  if (PostThreadMessageW(ThreadID(), PM_TX_WRITE, dwSizeofCopy, reinterpret_cast<LPARAM>(lpCopy)))
    return true;
  if (fWasEmpty) pFSendDataEmpty->store(true);
  return false;
}

bool TWriteThread::WaitForQueue(DWORD dwMilliseconds) {
  std::unique_lock<std::mutex> lock(queueMutex);
  queueSignal.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                       [this] { return fQueueKnown; });
  return fQueueExists;
}

void TWriteThread::PostHangupCall() {
  PostMessageW(hComm32Window, PM_HANGUP_REQUEST, 0, 0);
}

}  // namespace serial
