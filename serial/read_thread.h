// The receiving thread: keeps one read and one port-event wait outstanding
// and posts what it learns to the component's hidden window.
#pragma once

#include "platform/types.h"
#include "platform/win/thread.h"

namespace serial {

// Each Setup method returns true once its request is pending, and each Handle method returns true
// if the thread should go on; a false from either leads Execute to its clean-up. The requests keep
// pointers to the caller's record and to its buffer or mask, so those must outlive them.
class TReadThread : public platform::TThread {
 public:
  TReadThread() : TThread(true) {}

  // Set before the thread starts, never changed afterwards.
  platform::HANDLE hCommFile = 0;
  // Waited on together with the requests and polled before each new one; once signalled, the
  // thread ends without asking for a hangup.
  platform::HANDLE hCloseEvent = 0;
  platform::HWND hComm32Window = 0;

  bool SetupCommEvent(platform::OVERLAPPED* lpOverlappedCommEvent, platform::DWORD& lpfdwEvtMask);
  bool SetupReadEvent(platform::OVERLAPPED* lpOverlappedRead, char* lpszInputBuffer,
                      platform::DWORD dwSizeofBuffer, platform::DWORD& lpnNumberOfBytesRead);
  // Pass false when the mask is already filled; the record is then unused and may be null.
  bool HandleCommEvent(platform::OVERLAPPED* lpOverlappedCommEvent, platform::DWORD& lpfdwEvtMask,
                       bool fRetrieveEvent);
  bool HandleReadEvent(platform::OVERLAPPED* lpOverlappedRead, char* lpszInputBuffer,
                       platform::DWORD dwSizeofBuffer, platform::DWORD& lpnNumberOfBytesRead);
  bool HandleReadData(const char* lpszInputBuffer, platform::DWORD dwSizeofBuffer);
  // Takes over lpNewString, a LocalAlloc block: it goes out with the message or is freed here.
  platform::BOOL ReceiveData(char* lpNewString, platform::DWORD dwSizeofNewString);
  platform::BOOL ReceiveError(platform::DWORD EvtMask);
  platform::BOOL ModemStateChange(platform::DWORD ModemEvent);
  void PostHangupCall();

 protected:
  void Execute() override;

 private:
  static constexpr platform::DWORD kInputBufferSize = 2048;
  bool CloseRequested() const;
  void Run(platform::OVERLAPPED* lpOverlappedRead, platform::OVERLAPPED* lpOverlappedCommEvent,
           char* lpszInputBuffer, platform::DWORD& lpfdwEvtMask,
           platform::DWORD& lpnNumberOfBytesRead);
  void CleanUp(platform::OVERLAPPED* lpOverlappedRead, platform::OVERLAPPED* lpOverlappedCommEvent);
};

}  // namespace serial
