// The hidden notification window: made with the component, and its procedure,
// which turns the threads' notifications into events.
#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "serial/comm.h"

namespace serial {

namespace {

// A chunk still queued when the window goes away takes its copy with it.
void DropNotification(const platform::MSG& msg) {
  if (msg.message == PM_RX_DATA)
    platform::LocalFree(reinterpret_cast<platform::HLOCAL>(msg.lParam));
}

// Frees a received chunk also when the handler throws.
struct ChunkGuard {
  void* block;
  ~ChunkGuard() { platform::LocalFree(block); }
};

}  // namespace

void TComm::AllocateNotifyWindow() {
  FHWnd = platform::AllocateHWnd([this](platform::TMessage& Msg) { NotifyWndProc(Msg); },
                                 DropNotification);
}

void TComm::DeallocateNotifyWindow() {
  if (FHWnd != 0) platform::DeallocateHWnd(FHWnd);
}

void TComm::NotifyWndProc(platform::TMessage& Msg) {
  switch (Msg.Msg) {
    case PM_RX_DATA: {
      ChunkGuard guard{reinterpret_cast<void*>(Msg.LParam)};
      DoReceiveData(guard.block, static_cast<WORD>(Msg.WParam & 0xFFFF));
      break;
    }
    case PM_RX_ERROR:
      DoReceiveError(static_cast<DWORD>(Msg.LParam));
      break;
    case PM_HANGUP_REQUEST:
      DoRequestHangup();
      break;
    case PM_MODEM_CHANGE:
      DoModemStateChange(static_cast<DWORD>(Msg.LParam));
      break;
    case PM_TX_EMPTY:
      DoSendDataEmpty();
      break;
    default:
      break;
  }
}

void TComm::DoReceiveData(void* Buffer, WORD BufferLength) {
  if (FOnReceiveData) FOnReceiveData(this, Buffer, BufferLength);
}

void TComm::DoReceiveError(DWORD EventMask) {
  if (FOnReceiveError) FOnReceiveError(this, EventMask);
}

void TComm::DoModemStateChange(DWORD ModemEvent) {
  if (FOnModemStateChange) FOnModemStateChange(this, ModemEvent);
}

void TComm::DoRequestHangup() {
  if (FOnRequestHangup) FOnRequestHangup(this);
}

void TComm::DoSendDataEmpty() {
  if (FOnSendDataEmpty) FOnSendDataEmpty(this);
}

}  // namespace serial
