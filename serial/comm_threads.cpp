// Starting and stopping the worker threads, and handing bytes to the writer.
#include <cstring>

#include "platform/comm/comm.h"
#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"
#include "serial/comm.h"
#include "serial/read_thread.h"
#include "serial/write_thread.h"

namespace serial {

namespace {

constexpr DWORD kThreadStopTimeout = 10000;
constexpr DWORD kQueueReadyTimeout = 10000;

}  // namespace

void TComm::StartThreads() {
  try {
    ReadThread = new TReadThread();
  } catch (...) {
    ReadThread = nullptr;
    ReleaseOpenHandles();
    throw ECommsError("Unable to create read thread");
  }
  ReadThread->hCommFile = hCommFile;
  ReadThread->hCloseEvent = hCloseEvent;
  ReadThread->hComm32Window = FHWnd;
  ReadThread->SetPriority(platform::TThreadPriority::tpHighest);

  try {
    WriteThread = new TWriteThread();
  } catch (...) {
    DiscardReadThread();
    WriteThread = nullptr;
    ReleaseOpenHandles();
    throw ECommsError("Unable to create write thread");
  }
  WriteThread->hCommFile = hCommFile;
  WriteThread->hCloseEvent = hCloseEvent;
  WriteThread->hComm32Window = FHWnd;
  WriteThread->pFSendDataEmpty = &FSendDataEmpty;
  WriteThread->SetPriority(platform::TThreadPriority::tpHigher);

  ReadThread->Resume();
  WriteThread->Resume();
  // A WriteCommData right after opening must find the queue in place.
  WriteThread->WaitForQueue(kQueueReadyTimeout);
}

// The never-started read thread needs no 10 s wait: freeing starts it, it
// sees the close event at its first close test and ends.
void TComm::DiscardReadThread() {
  platform::SetEvent(hCloseEvent);
  platform::TThread::Free(ReadThread);
  ReadThread = nullptr;
}

void TComm::ShutdownReadThread() {
  if (ReadThread == nullptr) return;
  platform::SetEvent(hCloseEvent);
  platform::PurgeComm(hCommFile, platform::PURGE_RXABORT | platform::PURGE_RXCLEAR);
  if (platform::WaitForSingleObject(ReadThread->Handle(), kThreadStopTimeout) ==
      platform::WAIT_TIMEOUT)
    ReadThread->Terminate();
  platform::TThread::Free(ReadThread);
  ReadThread = nullptr;
}

void TComm::ShutdownWriteThread() {
  if (WriteThread == nullptr) return;
  platform::SetEvent(hCloseEvent);
  platform::PurgeComm(hCommFile, platform::PURGE_TXABORT | platform::PURGE_TXCLEAR);
  FSendDataEmpty = true;
  if (platform::WaitForSingleObject(WriteThread->Handle(), kThreadStopTimeout) ==
      platform::WAIT_TIMEOUT)
    WriteThread->Terminate();
  platform::TThread::Free(WriteThread);
  WriteThread = nullptr;
}

bool TComm::WriteCommData(const char16_t* pDataToWrite, WORD dwSizeofDataToWrite) {
  return WriteCommData(static_cast<const void*>(pDataToWrite), dwSizeofDataToWrite);
}

// The write thread clears the flag with the post, before the copy can be
// taken, and only for a post it will see to.
bool TComm::WriteCommData(const void* pDataToWrite, WORD dwSizeofDataToWrite) {
  if (WriteThread == nullptr || dwSizeofDataToWrite == 0) return false;
  void* lpCopy = platform::LocalAlloc(platform::LMEM_ZEROINIT, dwSizeofDataToWrite + 1u);
  if (lpCopy == nullptr) return false;
  std::memcpy(lpCopy, pDataToWrite, dwSizeofDataToWrite);
  if (!WriteThread->PostCopy(dwSizeofDataToWrite, lpCopy)) {
    platform::LocalFree(lpCopy);
    return false;
  }
  return true;
}

}  // namespace serial
