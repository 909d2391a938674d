// Kernel objects behind handles. A handle holds a reference; a lookup takes
// another one, so an object stays alive while any thread is still using it,
// even after its handle was closed. Internal to the platform layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/types.h"

namespace platform::detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called once when the handle naming this object is closed. Objects with
  // pending work (a comm file with outstanding I/O) end it here.
  virtual void OnClose() {}
  // Whether the trace shows this object's close. Events come and go all the
  // time; a port's close is worth a line.
  virtual bool TracesClose() const { return false; }
};

// One blocked wait. Whoever changes signalled state wakes only the waits
// registered with it, so unrelated threads stay asleep.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;  // guarded by mutex
};

// The waits currently blocked on one source of signals. Guarded by the wait
// lock.
class WaitList {
 public:
  void Add(Waiter* waiter);
  void Remove(Waiter* waiter);
  // With the wait lock held; costs nothing when nobody waits.
  void WakeAllLocked();
  // With the wait lock held: whether any wait is blocked here (for tests).
  bool AnyLocked() const { return !waiters_.empty(); }

 private:
  std::vector<Waiter*> waiters_;
};

// Something a wait can be satisfied by. All signalled state lives under one
// process-wide wait lock, so multi-object waits are simple and race-free.
class Waitable : public KernelObject {
 public:
  // Called with the wait lock held. Returns true when signalled; an
  // auto-reset object consumes its signal here.
  virtual bool TryAcquireLocked() = 0;
  // Guarded by the wait lock; call WakeAllLocked after becoming signalled.
  WaitList& Waiters() { return waiters_; }

 private:
  WaitList waiters_;
};

// Set and Reset take the wait lock themselves (it is recursive, so calling
// them while holding a WaitLock is fine too); Set wakes the waits on it.
class Event final : public Waitable {
 public:
  Event(bool manual_reset, bool initial_state);
  void Set();
  void Reset();
  // Current state without consuming it (takes the wait lock).
  bool IsSet() const;
  bool TryAcquireLocked() override;

 private:
  bool manual_reset_;
  bool signalled_;
};

// Handle table. Values come from one increasing counter (0x1000, 0x1004,
// ...), so they are nonzero, never INVALID_HANDLE_VALUE and not reused.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// A fresh value from the same counter, for handles kept outside the table
// (window handles), so that no two live names ever collide.
HANDLE NewHandleValue();
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the handle and calls OnClose; false when the handle is unknown.
bool CloseHandleEntry(HANDLE handle);

template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// The process-wide wait lock: every change of signalled state goes through
// here and wakes the waits registered with what changed, which then re-check
// their objects. The lock is recursive. Never block (wait, join, call user
// code that may wait) while holding it; the waits below must not be called
// with it held.
class WaitLock {
 public:
  WaitLock();
  ~WaitLock();
  WaitLock(const WaitLock&) = delete;
  WaitLock& operator=(const WaitLock&) = delete;
};
// Resolves handles to waitables. False, with ERROR_INVALID_HANDLE set, when
// one is unknown or not waitable.
bool ResolveWaitables(DWORD count, const HANDLE* handles,
                      std::vector<std::shared_ptr<Waitable>>& out);

// Wait-any: returns the index of the lowest signalled object (consuming an
// auto-reset signal), objects.size() when `extra` (may be empty; called with
// the wait lock held, must not block) returns true, or WAIT_TIMEOUT.
// `extra_source` is what wakes the wait when `extra` may have turned true.
// milliseconds may be INFINITE. Must not be called with the wait lock held.
DWORD WaitAny(const std::vector<std::shared_ptr<Waitable>>& objects, DWORD milliseconds,
              const std::function<bool()>& extra = {}, WaitList* extra_source = nullptr);

}  // namespace platform::detail
