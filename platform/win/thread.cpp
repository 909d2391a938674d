// TThread on std::thread: created at construction, held at a start gate
// until Resume.
#include "platform/win/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win/detail/handles.h"
#include "platform/win/detail/test_hooks.h"
#include "platform/win/detail/thread_internal.h"

namespace platform {

namespace detail {

namespace {
std::atomic<DWORD> g_next_thread_id{0x100};
thread_local DWORD t_thread_id = 0;
}  // namespace

DWORD NewThreadId() {
  for (;;) {
    DWORD id = g_next_thread_id.fetch_add(4, std::memory_order_relaxed);
    if (id != 0) return id;
  }
}

void BindCurrentThreadId(DWORD id) {
  t_thread_id = id;
}

// The waitable behind TThread::Handle: signalled once the body has returned.
class ThreadObject final : public Waitable {
 public:
  void MarkFinished() {
    WaitLock lock;
    finished_ = true;
    Waiters().WakeAllLocked();
  }
  bool TryAcquireLocked() override { return finished_; }

 private:
  bool finished_ = false;
};

}  // namespace detail

DWORD GetCurrentThreadId() {
  if (detail::t_thread_id == 0) detail::t_thread_id = detail::NewThreadId();
  return detail::t_thread_id;
}

struct TThread::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool resumed = false;    // the gate is open: run the body
  bool abandoned = false;  // the gate is open: end without running the body
  bool priority_set = false;
  TThreadPriority priority = TThreadPriority::tpNormal;
  pid_t tid = 0;  // the kernel's id, once the thread has started

  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  DWORD id = 0;
  HANDLE handle = 0;
  std::shared_ptr<detail::ThreadObject> object;
  std::thread thread;
};

namespace {

int NiceFor(TThreadPriority priority) {
  switch (priority) {
    case TThreadPriority::tpIdle:
      return 19;
    case TThreadPriority::tpLowest:
      return 10;
    case TThreadPriority::tpLower:
      return 5;
    case TThreadPriority::tpNormal:
      return 0;
    case TThreadPriority::tpHigher:
      return -5;
    case TThreadPriority::tpHighest:
      return -10;
    case TThreadPriority::tpTimeCritical:
      return -15;
  }
  return 0;
}

// Best effort: an unprivileged user may not raise a thread's priority (EACCES
// or EPERM), in which case the thread simply keeps running at normal priority.
void ApplyPriority(pid_t tid, TThreadPriority priority) {
  int saved = errno;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority));
  errno = saved;
}

}  // namespace

struct ThreadAccess {
  static void Run(TThread* self, const std::shared_ptr<TThread::State>& st) {
    detail::BindCurrentThreadId(st->id);
    bool run;
    {
      std::unique_lock<std::mutex> lock(st->mutex);
      st->tid = static_cast<pid_t>(::syscall(SYS_gettid));
      st->cv.wait(lock, [&] { return st->resumed || st->abandoned; });
      run = st->resumed && !st->abandoned;
      if (run && st->priority_set) ApplyPriority(st->tid, st->priority);
    }
    if (run) {
      try {
        self->Execute();
      } catch (...) {
        // An exception escaping the body ends the thread, not the process.
      }
    }
    // `self` may be gone from here on. The queue goes before the handle is
    // signalled, so once a wait on the handle returns, posts fail.
    try {
      detail::EndThreadMessaging(st->id);
    } catch (...) {
    }
    {
      std::lock_guard<std::mutex> lock(st->mutex);
      st->tid = 0;  // the kernel may reuse it once this thread exits
    }
    st->finished.store(true);
    st->object->MarkFinished();
  }
};

TThread::TThread(bool CreateSuspended) : state_(std::make_shared<State>()) {
  if (testing::ShouldFail(testing::Service::CreateThread)) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "CreateThread");
  }
  state_->id = detail::NewThreadId();
  state_->object = std::make_shared<detail::ThreadObject>();
  // Throws std::system_error when the system cannot create the thread.
  state_->thread = std::thread(&ThreadAccess::Run, this, state_);
  state_->handle = detail::RegisterHandle(state_->object);
  // Not suspended: the body may start before a derived constructor has
  // finished, so the component always creates suspended and resumes.
  if (!CreateSuspended) Resume();
}

TThread::~TThread() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->resumed) state_->abandoned = true;
  }
  state_->cv.notify_all();
  if (state_->thread.joinable()) {
    if (state_->thread.get_id() == std::this_thread::get_id()) {
      state_->thread.detach();  // deleted from its own body
    } else {
      state_->thread.join();
    }
  }
  detail::CloseHandleEntry(state_->handle);
}

void TThread::Resume() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->resumed || state_->abandoned) return;
    state_->resumed = true;
  }
  state_->cv.notify_all();
}

void TThread::Terminate() {
  state_->terminated.store(true);
}
bool TThread::Terminated() const {
  return state_->terminated.load();
}
bool TThread::Finished() const {
  return state_->finished.load();
}

void TThread::WaitFor() {
  if (GetCurrentThreadId() == state_->id) return;  // would wait for itself
  std::vector<std::shared_ptr<detail::Waitable>> objects{state_->object};
  detail::WaitAny(objects, INFINITE);
}

void TThread::SetPriority(TThreadPriority priority) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  priority_ = priority;
  state_->priority = priority;
  state_->priority_set = true;
  // Started and not yet ended: apply now; otherwise the thread applies it
  // itself when its body starts.
  if (state_->resumed && state_->tid != 0) {
    ApplyPriority(state_->tid, priority);
  }
}

TThreadPriority TThread::Priority() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->priority;
}

DWORD TThread::ThreadID() const {
  return state_->id;
}
HANDLE TThread::Handle() const {
  return state_->handle;
}

void TThread::Free(TThread* thread) {
  if (thread == nullptr) return;
  thread->Terminate();
  thread->Resume();
  thread->WaitFor();
  delete thread;
}

}  // namespace platform
