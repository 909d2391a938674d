// Thread message queues and the hidden notification window.
#pragma once

#include <cstddef>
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
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Wait-any over the handles plus the calling thread's queue: returns
// WAIT_OBJECT_0 + nCount when a message arrived since the last peek.
// Handles are checked first (lowest signalled index wins). "Arrived since the
// last peek": a message posted after the calling thread's last PeekMessageW
// and still queued; messages a peek saw and left (PM_NOREMOVE) do not count.
// A thread that peeks with PM_REMOVE until empty therefore wakes for any new
// message. nCount may be 0. Creates the queue if the thread has none.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);

// Called for each message that is dropped undelivered (its window destroyed
// while it was queued), so whoever owns the buffer it carries can release it.
using DropHandler = std::function<void(const MSG&)>;

// Thread messages still queued when the calling thread's queue goes away
// (its TThread body has returned, or the thread has exited) are handed, in
// that thread and in posting order, to the handler installed here (e.g. the
// write thread frees the PM_TX_WRITE blocks); without one they are dropped.
// Installing does not create the queue. An empty handler uninstalls.
void SetThreadMessageDropHandler(DropHandler on_drop);

// A window that is never shown, owned by the calling thread; its messages are
// handed to `method` in that thread. Creates the thread's queue if needed.
// When the owning thread ends, its windows are destroyed as by DeallocateHWnd.
HWND AllocateHWnd(TWndMethod method, DropHandler on_drop = {});
// Destroys the window; messages still queued for it go to its DropHandler
// (in the calling thread, in posting order, after every lock is released),
// those a running PumpMessages already holds when it comes to them.
// Later posts to it fail with ERROR_INVALID_WINDOW_HANDLE; its method is not
// called again. Unknown or already destroyed handles are ignored.
void DeallocateHWnd(HWND hWnd);

// How the owning thread's event loop learns that window messages are queued:
// `wake` is called from the posting thread (it must not block) after each
// post to a window of the thread that installed it. That loop then calls
// PumpMessages(0) in the owning thread. `wake` is called under a small
// per-thread lock that SetMessageWakeup also takes: once SetMessageWakeup
// (with another or an empty function) returns, the old one is no longer
// running anywhere. `wake` must not call SetMessageWakeup from another thread
// than its own nor block. Thread messages do not call it.
using MessageWakeup = std::function<void()>;
void SetMessageWakeup(MessageWakeup wake);

// Waits up to timeout_ms (INFINITE: without limit) for the calling thread's
// first queued window message, then delivers the window messages that were
// queued when delivery began, oldest first, each to its window's method with
// no lock held (messages posted meanwhile wait for the next call). It takes
// them out of the queue in batches rather than one lock per message; a call
// nested in a method delivers the ones still held first. Returns how
// many it delivered, 0 on a time-out. Thread messages are left queued. An
// exception thrown by a method propagates; the messages after it stay queued.
// Once budget_ms have passed since delivery began, no further message is
// started (the first always is): the rest stay queued in order and the
// thread's wake-up is called again, so an event loop gets its other work done
// between turns.
unsigned PumpMessages(unsigned timeout_ms, unsigned budget_ms = INFINITE);

// Window messages of this number carry received bytes, their count in wParam
// (the serial component's PM_RX_DATA). Their bytes still queued for a thread
// are its receive backlog. A port read is held pending, neither taking bytes
// nor completing, while the backlog of the queue its calling thread last
// posted such a message to is at the bound: the device's buffer and the
// line's flow control then slow the sender instead of the queue growing.
// Posting never waits; a close (purge or cancel) ends a held read at once.
inline constexpr UINT kReceivedDataMessage = WM_USER + 1;
inline constexpr std::size_t kReceiveBacklogBound = std::size_t{1} << 20;
// The calling thread's receive backlog in bytes.
std::size_t QueuedReceivedBytes();

}  // namespace platform
