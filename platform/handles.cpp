// Handle table, events and the process-wide wait lock.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/object.h"

namespace platform::detail {

namespace {

// Never destroyed, so that threads still running during exit (and
// thread_local destructors) can use them.
struct WaitState {
  // Recursive because code already holding the lock, such as the `extra` callback of WaitAny, may
  // call Event methods that take it again. That type of mutex needs condition_variable_any. A wait
  // gives up only one level of ownership, so a thread must not enter a blocking WaitAny while
  // holding a WaitLock.
  std::recursive_mutex mutex;
  std::condition_variable_any cv;
};
WaitState& Waits() {
  static WaitState* state = new WaitState;
  return *state;
}

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
};
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

// Values go up in steps of 4: 0x1000, 0x1004, 0x1008.
std::atomic<HANDLE> g_next_handle{0x1000};

}  // namespace

// --- Event -------------------------------------------------------------------

Event::Event(bool manual_reset, bool initial_state)
    : manual_reset_(manual_reset), signalled_(initial_state) {}

void Event::Set() {
  WaitLock lock;
  signalled_ = true;
  // Sent with the lock still held; woken threads re-test their objects once it is released.
  NotifyWaiters();
}

void Event::Reset() {
  WaitLock lock;
  signalled_ = false;
}

bool Event::IsSet() const {
  WaitLock lock;
  return signalled_;
}

// The caller holds the wait lock, which makes test and reset one step: an auto-reset event
// releases a single waiter per Set, while a manual-reset one stays signalled for all.
bool Event::TryAcquireLocked() {
  if (!signalled_) return false;
  if (!manual_reset_) signalled_ = false;
  return true;
}

// --- Handle table ----------------------------------------------------------

HANDLE NewHandleValue() {
  for (;;) {
    // Relaxed order is enough: only the uniqueness of the number matters, and the table's mutex
    // publishes the object.
    HANDLE value = g_next_handle.fetch_add(4, std::memory_order_relaxed);
    if (value != 0 && value != INVALID_HANDLE_VALUE) return value;
  }
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return 0;
  HANDLE handle = NewHandleValue();
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.objects.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  if (handle == 0 || handle == INVALID_HANDLE_VALUE) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return nullptr;
  // The copied reference keeps the object alive for the caller even if another thread closes the
  // handle meanwhile.
  return it->second;
}

bool CloseHandleEntry(HANDLE handle) {
  // Declared outside the block so that a last reference is dropped after the table lock is
  // released.
  std::shared_ptr<KernelObject> object;
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) return false;
    object = std::move(it->second);
    t.objects.erase(it);
  }
  // Outside every lock: OnClose may cancel I/O, set events, wait.
  object->OnClose();
  return true;
}

// --- Wait lock and waits ---------------------------------------------------------

WaitLock::WaitLock() { Waits().mutex.lock(); }
WaitLock::~WaitLock() { Waits().mutex.unlock(); }

// One condition variable serves all objects, so waking a single thread might pick one that waits
// for something else.
void NotifyWaiters() { Waits().cv.notify_all(); }

bool ResolveWaitables(DWORD count, const HANDLE* handles,
                      std::vector<std::shared_ptr<Waitable>>& out) {
  out.clear();
  out.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = Lookup<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      out.clear();
      return false;
    }
    out.push_back(std::move(object));
  }
  return true;
}

// The lowest ready index wins, and only that object is acquired. `extra` runs under the wait lock
// and counts as one more entry: with 3 objects it yields WAIT_OBJECT_0 + 3.
DWORD WaitAny(const std::vector<std::shared_ptr<Waitable>>& objects, DWORD milliseconds,
              const std::function<bool()>& extra) {
  WaitState& w = Waits();
  // Fixed once, so wake-ups for other objects do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::recursive_mutex> lock(w.mutex);
  for (;;) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->TryAcquireLocked()) return static_cast<DWORD>(WAIT_OBJECT_0 + i);
    }
    if (extra && extra()) return static_cast<DWORD>(WAIT_OBJECT_0 + objects.size());
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      w.cv.wait(lock);
    } else if (w.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: a signal may have come together with the time-out.
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->TryAcquireLocked()) return static_cast<DWORD>(WAIT_OBJECT_0 + i);
      }
      if (extra && extra()) return static_cast<DWORD>(WAIT_OBJECT_0 + objects.size());
      return WAIT_TIMEOUT;
    }
  }
}

}  // namespace platform::detail
