// Kernel objects behind handles. A handle holds a reference; a lookup takes
// another one, so an object stays alive while any thread is still using it,
// even after its handle was closed. Internal to the platform layer.
#pragma once

#include <chrono>
#include <memory>

#include "platform/types.h"

namespace platform::detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called once when the handle naming this object is closed. Objects with
  // pending work (a comm file with outstanding I/O) end it here.
  virtual void OnClose() {}
};

// Something a wait can be satisfied by. All signalled state lives under one
// process-wide wait lock, so multi-object waits are simple and race-free.
class Waitable : public KernelObject {
 public:
  // Called with the wait lock held. Returns true when signalled; an
  // auto-reset object consumes its signal here.
  virtual bool TryAcquireLocked() = 0;
};

class Event final : public Waitable {
 public:
  Event(bool manual_reset, bool initial_state);
  void Set();
  void Reset();
  bool TryAcquireLocked() override;

 private:
  bool manual_reset_;
  bool signalled_;
};

// Handle table.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the handle and calls OnClose; false when the handle is unknown.
bool CloseHandleEntry(HANDLE handle);

template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// The process-wide wait lock: every change of signalled state goes through
// here and wakes every waiter, which then re-checks its objects.
class WaitLock {
 public:
  WaitLock();
  ~WaitLock();
  WaitLock(const WaitLock&) = delete;
  WaitLock& operator=(const WaitLock&) = delete;
};
// Call after changing signalled state (with or without the lock held).
void NotifyWaiters();

}  // namespace platform::detail
