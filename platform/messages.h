// Thread message queues and the hidden notification window.
#pragma once

#include <functional>

#include "platform/types.h"

namespace platform {

// Message record handed to a window procedure; Result starts at 0.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};
using TWndMethod = std::function<void(TMessage&)>;

// Posting never waits. Messages from one thread arrive in posting order.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Fails while the target thread has no queue yet, and after it has ended.
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);

// hWnd must be 0 and both filters 0: the oldest message of the calling
// thread, window or thread message alike. The first call creates the queue.
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                  UINT wRemoveMsg);
// Wait-any over the handles plus the calling thread's queue: returns
// WAIT_OBJECT_0 + nCount when a message arrived since the last peek.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);

// Called for each message that is dropped undelivered (its window destroyed
// while it was queued), so whoever owns the buffer it carries can release it.
using DropHandler = std::function<void(const MSG&)>;

// A window that is never shown, owned by the calling thread; its messages are
// handed to `method` in that thread.
HWND AllocateHWnd(TWndMethod method, DropHandler on_drop = {});
// Destroys the window; messages still queued for it go to its DropHandler.
// Later posts to it fail with ERROR_INVALID_WINDOW_HANDLE.
void DeallocateHWnd(HWND hWnd);

// How the owning thread's event loop learns that window messages are queued:
// `wake` is called from the posting thread (it must not block) after each
// post to a window of the thread that installed it. That loop then calls
// PumpMessages(0) in the owning thread.
using MessageWakeup = std::function<void()>;
void SetMessageWakeup(MessageWakeup wake);

// Waits up to timeout_ms for the calling thread's first queued window
// message, then delivers every queued one; returns how many it delivered.
unsigned PumpMessages(unsigned timeout_ms);

}  // namespace platform
