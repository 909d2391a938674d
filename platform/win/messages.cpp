// Thread message queues, hidden windows and their delivery. Every queue and
// window record lives under the process-wide wait lock (detail/handles.h), and a post
// wakes the owner's waits through the queue's wait list, so
// MsgWaitForMultipleObjects and PumpMessages cannot miss one. Window methods, drop handlers and
// wake-ups are always called with no lock of this file held.
#include "platform/win/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/win/detail/handles.h"
#include "platform/win/detail/receive_backlog.h"
#include "platform/win/detail/test_hooks.h"
#include "platform/win/detail/thread_internal.h"
#include "platform/win/errors.h"
#include "platform/win/thread.h"

namespace platform {

namespace {

struct Window {
  HWND hwnd = 0;
  DWORD owner = 0;
  TWndMethod method;
  DropHandler on_drop;
  // Written under the wait lock; read without it by a drain holding messages.
  std::atomic<bool> alive{true};
};

struct WakeSlot {
  std::recursive_mutex mutex;
  MessageWakeup wake;
};

struct Entry {
  MSG msg;
  std::uint64_t seq;
  std::size_t rx_bytes;  // counted in the queue's receive backlog
};

// A window message taken out of its queue by a drain and not yet delivered.
struct Held {
  Entry entry;
  std::shared_ptr<Window> window;
};

struct Queue {
  DWORD owner = 0;
  std::deque<Entry> entries;
  std::uint64_t seen_seq = 0;  // last sequence number posted at the last peek
  std::shared_ptr<WakeSlot> wake = std::make_shared<WakeSlot>();
  detail::WaitList waiters;  // the owner's message waits
  std::shared_ptr<detail::ReceiveBacklog> backlog =
      std::make_shared<detail::ReceiveBacklog>(kReceiveBacklogBound);
  // The window messages a drain took in one go, oldest first. Only the owner
  // touches it, and it is empty whenever no drain runs on the owner; a drain
  // nested in a method delivers these first, so the order holds.
  std::deque<Held> in_hand;
};

// Received bytes taken out of a queue; released once every lock is dropped.
struct Taken {
  std::shared_ptr<detail::ReceiveBacklog> backlog;
  std::size_t bytes = 0;
  void Add(const Queue& q, const Entry& e) {
    if (e.rx_bytes == 0) return;
    backlog = q.backlog;
    bytes += e.rx_bytes;
  }
  ~Taken() {
    if (bytes != 0) backlog->Release(bytes);
  }
};

// All of it under the wait lock. Never destroyed: threads may post during exit.
struct MessageState {
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::unordered_map<DWORD, DropHandler> thread_drop;
  std::uint64_t next_seq = 1;
};
MessageState& S() {
  static MessageState* state = new MessageState;
  return *state;
}

// Ends the messaging of a thread that exits without going through a TThread
// body (the main thread, a std::thread).
struct ThreadGuard {
  DWORD id = 0;
  ~ThreadGuard() {
    if (id != 0) {
      try {
        detail::EndThreadMessaging(id);
      } catch (...) {
      }
    }
  }
};
void ArmThreadGuard(DWORD id) {
  thread_local ThreadGuard guard;
  guard.id = id;
}

DWORD TickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// With the wait lock held.
std::shared_ptr<Queue> EnsureQueueLocked(DWORD id) {
  MessageState& s = S();
  auto& slot = s.queues[id];
  if (!slot) {
    slot = std::make_shared<Queue>();
    slot->owner = id;
    ArmThreadGuard(id);
  }
  return slot;
}

std::shared_ptr<Queue> CurrentQueue() {
  DWORD id = GetCurrentThreadId();
  detail::WaitLock lock;
  return EnsureQueueLocked(id);
}

// With the wait lock held.
void PushLocked(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                std::size_t rx_bytes = 0) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = TickCount();
  q.entries.push_back(Entry{m, S().next_seq++, rx_bytes});
  q.backlog->Add(rx_bytes);
  q.waiters.WakeAllLocked();
}

// Puts what the hand still holds back into the queue, where it was.
void ReturnHeldLocked(Queue& q) {
  if (q.in_hand.empty()) return;
  if (q.entries.empty() || q.entries.front().seq > q.in_hand.back().entry.seq) {
    for (auto held = q.in_hand.rbegin(); held != q.in_hand.rend(); ++held)
      q.entries.push_front(held->entry);
  } else {
    std::deque<Entry> merged;
    auto held = q.in_hand.begin();
    for (Entry& e : q.entries) {
      for (; held != q.in_hand.end() && held->entry.seq < e.seq; ++held)
        merged.push_back(held->entry);
      merged.push_back(e);
    }
    for (; held != q.in_hand.end(); ++held) merged.push_back(held->entry);
    q.entries.swap(merged);
  }
  q.in_hand.clear();
}

std::shared_ptr<Window> LiveWindowLocked(HWND hwnd) {
  auto found = S().windows.find(hwnd);
  if (found == S().windows.end() || !found->second->alive) return nullptr;
  return found->second;
}

// How many window messages one taking of the lock moves into the hand: enough
// to spare the lock per message, few enough that a turn cut short by its
// budget puts back little.
constexpr std::size_t kDrainBatch = 64;

// Moves the oldest window messages posted by sequence number `limit` into the
// queue's hand, in order, up to a batch; thread messages stay queued.
void TakeWindowEntriesLocked(Queue& q, std::uint64_t limit) {
  std::vector<Entry> passed;  // thread messages among them, left in place
  auto it = q.entries.begin();
  for (; it != q.entries.end() && q.in_hand.size() < kDrainBatch; ++it) {
    if (it->msg.hwnd == 0) {
      passed.push_back(*it);
    } else if (it->seq <= limit) {
      q.in_hand.push_back(Held{*it, LiveWindowLocked(it->msg.hwnd)});
    } else {
      break;  // posted later, and so is all behind it
    }
  }
  q.entries.erase(q.entries.begin(), it);
  for (auto p = passed.rbegin(); p != passed.rend(); ++p) q.entries.push_front(*p);
}

bool HasWindowMessageLocked(const Queue& q) {
  for (const Entry& e : q.entries) {
    if (e.msg.hwnd != 0) return true;
  }
  return false;
}

struct Dropped {
  MSG msg;
  DropHandler handler;  // a copy: the record may be gone by the call
};

// Calls every handler; the first exception is rethrown once all have run.
void CallDropHandlers(const std::vector<Dropped>& dropped) {
  std::exception_ptr first;
  for (const Dropped& d : dropped) {
    if (!d.handler) continue;
    try {
      d.handler(d.msg);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void CallWake(WakeSlot& slot) {
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  if (slot.wake) slot.wake();
}

LRESULT CallMethod(const std::shared_ptr<Window>& w, const MSG& msg) {
  TMessage m{msg.message, msg.wParam, msg.lParam, 0};
  if (w->method) w->method(m);
  return m.Result;
}

}  // namespace

namespace detail {

void EndThreadMessaging(DWORD id) {
  std::vector<Dropped> dropped;
  Taken taken;
  {
    WaitLock lock;
    MessageState& s = S();
    std::unordered_map<HWND, std::shared_ptr<Window>> gone;
    for (auto it = s.windows.begin(); it != s.windows.end();) {
      if (it->second->owner == id) {
        it->second->alive = false;
        gone.emplace(it->first, std::move(it->second));
        it = s.windows.erase(it);
      } else {
        ++it;
      }
    }
    DropHandler thread_drop;
    if (auto it = s.thread_drop.find(id); it != s.thread_drop.end()) {
      thread_drop = std::move(it->second);
      s.thread_drop.erase(it);
    }
    if (auto it = s.queues.find(id); it != s.queues.end()) {
      std::shared_ptr<Queue> q = std::move(it->second);
      s.queues.erase(it);
      for (const Entry& e : q->entries) {
        taken.Add(*q, e);
        if (e.msg.hwnd == 0) {
          dropped.push_back(Dropped{e.msg, thread_drop});
        } else if (auto w = gone.find(e.msg.hwnd); w != gone.end()) {
          dropped.push_back(Dropped{e.msg, w->second->on_drop});
        }
      }
      q->entries.clear();
    }
  }
  CallDropHandlers(dropped);
}

}  // namespace detail

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (testing::ShouldFail(testing::Service::PostMessage)) return FALSE;
  std::shared_ptr<WakeSlot> wake;
  {
    detail::WaitLock lock;
    MessageState& s = S();
    auto w = s.windows.find(hWnd);
    if (w == s.windows.end() || !w->second->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    auto q = s.queues.find(w->second->owner);
    if (q == s.queues.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    const bool rx = Msg == kReceivedDataMessage;
    PushLocked(*q->second, hWnd, Msg, wParam, lParam, rx ? wParam : 0);
    if (rx) detail::FeedBacklog(q->second->backlog);
    wake = q->second->wake;
  }
  CallWake(*wake);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (testing::ShouldFail(testing::Service::PostThreadMessage)) return FALSE;
  detail::WaitLock lock;
  MessageState& s = S();
  auto q = s.queues.find(idThread);
  if (q == s.queues.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  PushLocked(*q->second, 0, Msg, wParam, lParam);
  return TRUE;
}

BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD id = GetCurrentThreadId();
  Taken taken;  // released after the lock
  detail::WaitLock lock;
  std::shared_ptr<Queue> q = EnsureQueueLocked(id);
  q->seen_seq = S().next_seq - 1;
  const bool any_number = wMsgFilterMin == 0 && wMsgFilterMax == 0;
  for (auto it = q->entries.begin(); it != q->entries.end(); ++it) {
    const MSG& m = it->msg;
    if (hWnd != 0 && m.hwnd != hWnd) continue;
    if (!any_number && (m.message < wMsgFilterMin || m.message > wMsgFilterMax)) continue;
    *lpMsg = m;
    if (wRemoveMsg & PM_REMOVE) {
      taken.Add(*q, *it);
      q->entries.erase(it);
    }
    return TRUE;
  }
  return FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask) {
  if (testing::ShouldFail(testing::Service::MsgWaitForMultipleObjects)) return WAIT_FAILED;
  if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount > 0 && pHandles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (fWaitAll != FALSE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<detail::Waitable>> objects;
  if (!detail::ResolveWaitables(nCount, pHandles, objects)) return WAIT_FAILED;
  std::shared_ptr<Queue> q = CurrentQueue();
  const bool watch_queue = (dwWakeMask & QS_ALLINPUT) != 0;
  return detail::WaitAny(
      objects, dwMilliseconds,
      [&] { return watch_queue && !q->entries.empty() && q->entries.back().seq > q->seen_seq; },
      &q->waiters);
}

BOOL TranslateMessage(const MSG* /*lpMsg*/) {
  return FALSE;
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == 0) return 0;
  std::shared_ptr<Window> w;
  {
    detail::WaitLock lock;
    w = LiveWindowLocked(lpMsg->hwnd);
  }
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CallMethod(w, *lpMsg);
}

void SetThreadMessageDropHandler(DropHandler on_drop) {
  DWORD id = GetCurrentThreadId();
  detail::WaitLock lock;
  if (on_drop) {
    S().thread_drop[id] = std::move(on_drop);
    ArmThreadGuard(id);
  } else {
    S().thread_drop.erase(id);
  }
}

HWND AllocateHWnd(TWndMethod method, DropHandler on_drop) {
  DWORD id = GetCurrentThreadId();
  auto w = std::make_shared<Window>();
  w->hwnd = detail::NewHandleValue();
  w->owner = id;
  w->method = std::move(method);
  w->on_drop = std::move(on_drop);
  detail::WaitLock lock;
  EnsureQueueLocked(id);
  S().windows.emplace(w->hwnd, w);
  return w->hwnd;
}

void DeallocateHWnd(HWND hWnd) {
  std::vector<Dropped> dropped;
  Taken taken;
  {
    detail::WaitLock lock;
    MessageState& s = S();
    auto it = s.windows.find(hWnd);
    if (it == s.windows.end()) return;
    std::shared_ptr<Window> w = std::move(it->second);
    s.windows.erase(it);
    w->alive = false;
    if (auto q = s.queues.find(w->owner); q != s.queues.end()) {
      auto& entries = q->second->entries;
      for (auto e = entries.begin(); e != entries.end();) {
        if (e->msg.hwnd == hWnd) {
          taken.Add(*q->second, *e);
          dropped.push_back(Dropped{e->msg, w->on_drop});
          e = entries.erase(e);
        } else {
          ++e;
        }
      }
    }
  }
  CallDropHandlers(dropped);
}

void SetMessageWakeup(MessageWakeup wake) {
  std::shared_ptr<Queue> q = CurrentQueue();
  MessageWakeup old;
  {
    std::lock_guard<std::recursive_mutex> lock(q->wake->mutex);
    old = std::move(q->wake->wake);
    q->wake->wake = std::move(wake);
  }
  // `old` is destroyed here, outside the slot's lock.
}

std::size_t QueuedReceivedBytes() {
  return CurrentQueue()->backlog->Bytes();
}

unsigned PumpMessages(unsigned timeout_ms, unsigned budget_ms) {
  std::shared_ptr<Queue> q = CurrentQueue();
  const std::vector<std::shared_ptr<detail::Waitable>> none;
  if (detail::WaitAny(
          none, timeout_ms,
          [&] { return !q->in_hand.empty() || HasWindowMessageLocked(*q); },
          &q->waiters) == WAIT_TIMEOUT) {
    return 0;
  }
  const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  auto out_of_time = [&] {
    return budget_ms != INFINITE && std::chrono::steady_clock::now() >= stop;
  };
  std::uint64_t limit;
  {
    detail::WaitLock lock;
    limit = S().next_seq - 1;
  }
  // What is left in hand when this drain stops early goes back to the queue.
  struct ReturnGuard {
    Queue& q;
    ~ReturnGuard() {
      if (q.in_hand.empty()) return;
      detail::WaitLock lock;
      ReturnHeldLocked(q);
    }
  } give_back{*q};
  unsigned delivered = 0;
  for (;;) {
    if (q->in_hand.empty()) {
      // A batch of what was queued by the limit, in one taking of the lock.
      detail::WaitLock lock;
      TakeWindowEntriesLocked(*q, limit);
      if (q->in_hand.empty()) return delivered;
    }
    if (delivered != 0 && out_of_time()) break;
    Held held = std::move(q->in_hand.front());
    q->in_hand.pop_front();
    Taken taken;
    taken.Add(*q, held.entry);
    if (!held.window) continue;
    if (!held.window->alive.load()) {
      // Destroyed while its message was in hand: dropped as if still queued.
      CallDropHandlers({Dropped{held.entry.msg, held.window->on_drop}});
      continue;
    }
    ++delivered;
    CallMethod(held.window, held.entry.msg);
  }
  {
    detail::WaitLock lock;
    ReturnHeldLocked(*q);
  }
  CallWake(*q->wake);  // for the messages the budget left
  return delivered;
}

}  // namespace platform
