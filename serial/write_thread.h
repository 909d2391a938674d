// The transmitting thread: writes the copies posted to its queue, one at a
// time in posting order, and reports when the queue has run empty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/types.h"
#include "platform/win/thread.h"

namespace serial {

class TWriteThread : public platform::TThread {
 public:
  TWriteThread() : TThread(true) {}

  // Set before the thread starts, never changed afterwards.
  platform::HANDLE hCommFile = 0;
  platform::HANDLE hCloseEvent = 0;
  platform::HWND hComm32Window = 0;
  std::atomic<bool>* pFSendDataEmpty = nullptr;

  void PostHangupCall();
  // True once the queue accepts posts; false when the thread ended first or
  // the time ran out.
  bool WaitForQueue(platform::DWORD dwMilliseconds);
  // Posts a copy as PM_TX_WRITE and clears the empty flag for it, as long as
  // the thread still takes copies. When refused or failed, the flag is left as
  // it was and the copy stays the caller's.
  bool PostCopy(platform::DWORD dwSizeofCopy, void* lpCopy);

 protected:
  void Execute() override;

 private:
  bool WriteChunk(platform::OVERLAPPED* lpOverlappedWrite, const char* lpszStringToWrite,
                  platform::DWORD dwSizeofStringToWrite);
  void Run(platform::OVERLAPPED* lpOverlappedWrite);
  bool WriteMessage(platform::OVERLAPPED* lpOverlappedWrite, const platform::MSG& msg);
  void CleanUp(platform::OVERLAPPED* lpOverlappedWrite);
  bool CloseRequested() const;
  void SignalQueueState(bool fQueueExists);
  bool StopTakingCopies();

  std::mutex queueMutex;
  std::condition_variable queueSignal;
  bool fQueueKnown = false;
  bool fQueueExists = false;
  // True from the queue's creation until the clean-up begins.
  bool fTakesCopies = false;
};

}  // namespace serial
