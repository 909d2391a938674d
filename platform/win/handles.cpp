// Handle table, events and the process-wide wait lock.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/win/detail/handles.h"
#include "platform/win/errors.h"

namespace platform::detail {

namespace {

// Never destroyed, so that threads still running during exit (and
// thread_local destructors) can use them.
struct WaitState {
  // Lock order: this mutex first, then a Waiter's own. Sleep holds only the latter.
  std::recursive_mutex mutex;
};
WaitState& Waits() {
  static WaitState* state = new WaitState;
  return *state;
}

struct HandleTable {
  // Guards the map alone and is released before OnClose runs, so closing an object may use the
  // table again.
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
};
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

std::atomic<HANDLE> g_next_handle{0x1000};

}  // namespace

// --- Event -------------------------------------------------------------------

Event::Event(bool manual_reset, bool initial_state)
    : manual_reset_(manual_reset), signalled_(initial_state) {}

// The signal stays set when nobody waits, so a later wait still finds it. On an auto-reset event
// every waiter wakes, but the first to recheck consumes the signal and the others go back to
// sleep.
void Event::Set() {
  WaitLock lock;
  signalled_ = true;
  Waiters().WakeAllLocked();
}

void Event::Reset() {
  WaitLock lock;
  signalled_ = false;
}

bool Event::IsSet() const {
  WaitLock lock;
  return signalled_;
}

bool Event::TryAcquireLocked() {
  if (!signalled_) return false;
  if (!manual_reset_) signalled_ = false;
  return true;
}

// --- Handle table ----------------------------------------------------------

HANDLE NewHandleValue() {
  for (;;) {
    // Relaxed order is enough because only uniqueness matters. The counter could reach 0 only by
    // wrapping around, and the loop then skips it.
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
  // The reference is copied while the table is locked, so a concurrent close can't destroy the
  // object before the caller holds it.
  return it->second;
}

bool CloseHandleEntry(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) return false;
    // Taking the entry out under the lock lets only one of two racing closes find it, so OnClose
    // runs once per registered handle.
    object = std::move(it->second);
    t.objects.erase(it);
  }
  // Outside every lock: OnClose may cancel I/O, set events, wait.
  object->OnClose();
  return true;
}

// --- Wait lock and waits ---------------------------------------------------------

WaitLock::WaitLock() {
  Waits().mutex.lock();
}
WaitLock::~WaitLock() {
  Waits().mutex.unlock();
}

void WaitList::Add(Waiter* waiter) {
  waiters_.push_back(waiter);
}

void WaitList::Remove(Waiter* waiter) {
  // Removes a single occurrence. An object listed twice in a wait registers the waiter twice, and
  // Registration removes it just as often.
  auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) waiters_.erase(it);
}

void WaitList::WakeAllLocked() {
  for (Waiter* w : waiters_) {
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      w->woken = true;
    }
    // The waiter cannot go away before it retakes the wait lock we hold.
    w->cv.notify_one();
  }
}

bool ResolveWaitables(DWORD count, const HANDLE* handles,
                      std::vector<std::shared_ptr<Waitable>>& out) {
  out.clear();
  out.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // Null for an unknown handle and also for an object of another kind, such as one that can't be
    // waited on.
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

namespace {

using Objects = std::vector<std::shared_ptr<Waitable>>;

// Takes at most one signal. With three objects of which 1 and 2 are signalled, it returns 1 and
// leaves 2 untouched; `extra` is asked only when no object is signalled, and would give 3.
DWORD CheckLocked(const Objects& objects, const std::function<bool()>& extra) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->TryAcquireLocked()) return static_cast<DWORD>(WAIT_OBJECT_0 + i);
  }
  if (extra && extra()) return static_cast<DWORD>(WAIT_OBJECT_0 + objects.size());
  return WAIT_TIMEOUT;
}

// Registers a waiter with every source for the life of one wait; made and
// destroyed with the wait lock held.
class Registration {
 public:
  Registration(const Objects& objects, WaitList* extra, Waiter* waiter)
      : objects_(objects), extra_(extra), waiter_(waiter) {
    for (const auto& o : objects_) o->Waiters().Add(waiter_);
    if (extra_) extra_->Add(waiter_);
  }
  ~Registration() {
    for (const auto& o : objects_) o->Waiters().Remove(waiter_);
    if (extra_) extra_->Remove(waiter_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  // A reference, so the caller's vector must outlive the registration and stay unchanged, or the
  // removals won't match the additions.
  const Objects& objects_;
  WaitList* extra_;
  Waiter* waiter_;
};

// False when the deadline passed without a wake-up.
bool Sleep(Waiter& me, DWORD milliseconds, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(me.mutex);
  // Covers spurious wake-ups, and a wake that came after the wait lock was dropped but before this
  // sleep began.
  auto woken = [&] { return me.woken; };
  if (milliseconds == INFINITE) {
    me.cv.wait(lock, woken);
    return true;
  }
  return me.cv.wait_until(lock, deadline, woken);
}

}  // namespace

DWORD WaitAny(const Objects& objects, DWORD milliseconds, const std::function<bool()>& extra,
              WaitList* extra_source) {
  // Fixed once, so wake-ups that yield nothing don't extend the wait: with 500 ms and a fruitless
  // wake at 200 ms, 300 ms remain. Sleep ignores it for INFINITE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::recursive_mutex> lock(Waits().mutex);
  DWORD hit = CheckLocked(objects, extra);
  if (hit != WAIT_TIMEOUT || milliseconds == 0) return hit;
  Waiter me;
  // Made under the same hold of the lock as the check above, so no signal can slip in between.
  // Being declared after `lock` and `me`, it is destroyed before both, with the lock still held.
  Registration registration(objects, extra_source, &me);
  for (;;) {
    {
      std::lock_guard<std::mutex> own(me.mutex);
      // Cleared before the wait lock is dropped; clearing it later could erase a fresh wake-up.
      me.woken = false;
    }
    // Gives up one level of the recursive lock. If the caller held another, no other thread could
    // signal and the wait would stall.
    lock.unlock();
    const bool woken = Sleep(me, milliseconds, deadline);
    lock.lock();
    // Even after a time-out: a signal may have come together with it.
    hit = CheckLocked(objects, extra);
    if (hit != WAIT_TIMEOUT || !woken) return hit;
  }
}

}  // namespace platform::detail
