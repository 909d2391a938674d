// The worker-thread class the component's threads derive from.
#pragma once

#include <atomic>
#include <memory>

#include "platform/types.h"

namespace platform {

enum class TThreadPriority : BYTE {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

// Id of the calling thread, also for threads this layer did not start.
DWORD GetCurrentThreadId();

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the body of a thread created suspended. Later calls do nothing.
  void Resume();
  // Only sets the termination request; the body decides whether to look.
  void Terminate();
  bool Terminated() const;
  bool Finished() const;
  // Blocks until the body has returned.
  void WaitFor();

  // Where the system refuses a raised priority (an unprivileged user), the
  // thread carries on at normal priority; Priority() still reports the request.
  void SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const;

  DWORD ThreadID() const;
  // Signalled once the body has returned; owned by the thread object.
  HANDLE Handle() const;

  // Frees the object: requests termination, starts a never-started body so it
  // can end, waits without limit for the end, then deletes. Null is fine.
  static void Free(TThread* thread);

 protected:
  // Throws std::system_error when the thread cannot be created. The system
  // thread exists at once (ThreadID and Handle are valid) but waits at a start
  // gate until Resume. CreateSuspended == false opens the gate here, before a
  // derived constructor has run, so the body could see a half-built object:
  // always create suspended and Resume afterwards (the component does).
  explicit TThread(bool CreateSuspended);
  // Safe whether the thread ended, runs (joins it: use Free, which waits
  // BEFORE the derived members go) or never started (it ends without running
  // the body).
  virtual ~TThread();
  virtual void Execute() = 0;

 private:
  struct State;
  std::shared_ptr<State> state_;
  TThreadPriority priority_ = TThreadPriority::tpNormal;
  friend struct ThreadAccess;
};

}  // namespace platform
