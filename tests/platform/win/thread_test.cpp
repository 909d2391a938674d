// TThread: suspended creation, ids, handles, priorities, Free.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/testing/faults.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

using namespace platform;
namespace t = platform::testing;

namespace {

// Runs the function it is given as the thread's body and records that it ran and under which id.
// Threads start suspended unless asked otherwise, so a test can look at one or set its priority
// before Resume. The flags are atomic because the worker writes them while the test thread may
// read.
class Worker : public TThread {
 public:
  explicit Worker(std::function<void(Worker&)> body, bool suspended = true)
      : TThread(suspended), body_(std::move(body)) {}
  std::atomic<bool> ran{false};
  std::atomic<DWORD> seen_id{0};
  using TThread::Terminated;

 protected:
  void Execute() override {
    // The id and the flag are stored before the body runs, so they hold even when it throws or
    // blocks.
    seen_id = GetCurrentThreadId();
    ran = true;
    if (body_) body_(*this);
  }

 private:
  std::function<void(Worker&)> body_;  // destroyed before ~TThread runs
};

class Thread : public ::testing::Test {
 protected:
  // An injected fault left over would hit thread creation in a later test.
  void TearDown() override { t::ClearFaults(); }
};

TEST_F(Thread, CreatedSuspendedDoesNotRunUntilResume) {
  auto* w = new Worker(nullptr);
  EXPECT_NE(w->ThreadID(), 0u);
  EXPECT_NE(w->Handle(), 0u);
  EXPECT_NE(w->Handle(), INVALID_HANDLE_VALUE);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(w->ran);
  EXPECT_FALSE(w->Finished());
  EXPECT_EQ(WaitForSingleObject(w->Handle(), 0), WAIT_TIMEOUT);
  w->Resume();
  w->Resume();  // later calls do nothing
  EXPECT_EQ(WaitForSingleObject(w->Handle(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(w->ran);
  EXPECT_TRUE(w->Finished());
  EXPECT_EQ(w->seen_id.load(), w->ThreadID());
  // Manual: stays signalled.
  EXPECT_EQ(WaitForSingleObject(w->Handle(), 0), WAIT_OBJECT_0);
  TThread::Free(w);
}

TEST_F(Thread, HandleSignalledOnlyWhenBodyReturns) {
  // Manual reset: once set it stays set, so it doesn't matter whether the worker is waiting yet.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* w = new Worker([&](Worker&) { WaitForSingleObject(release, INFINITE); });
  w->Resume();
  EXPECT_EQ(WaitForSingleObject(w->Handle(), 50), WAIT_TIMEOUT);
  EXPECT_FALSE(w->Finished());
  SetEvent(release);
  HANDLE list[1] = {w->Handle()};
  EXPECT_EQ(WaitForMultipleObjects(1, list, FALSE, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(w->Finished());
  TThread::Free(w);
  CloseHandle(release);
}

TEST_F(Thread, IdsAreDistinctAndForeignThreadsGetOne) {
  std::set<DWORD> ids;
  ids.insert(GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), *ids.begin());  // stable
  for (int i = 0; i < 3; ++i) {
    DWORD a = 0, b = 0;
    // A plain std::thread, not made through TThread, must still get an id that is nonzero and
    // stays the same within it.
    std::thread([&] {
      a = GetCurrentThreadId();
      b = GetCurrentThreadId();
    }).join();
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(ids.insert(a).second);
  }
  for (int i = 0; i < 3; ++i) {
    auto* w = new Worker(nullptr);
    // The id is there before Resume; insert fails on a repeat, so ids of ended threads must not
    // come back here either.
    EXPECT_TRUE(ids.insert(w->ThreadID()).second);
    TThread::Free(w);
  }
}

TEST_F(Thread, FreeOfNeverStartedThreadRunsBodyWhichSeesTerminate) {
  std::atomic<bool> saw_terminated{false};
  auto* w = new Worker([&](Worker& self) { saw_terminated = self.Terminated(); });
  EXPECT_FALSE(w->Terminated());
  // Free sets the terminate flag and lets the suspended body run to its end, which is why the body
  // sees Terminated.
  TThread::Free(w);  // must not hang
  EXPECT_TRUE(saw_terminated);
}

TEST_F(Thread, FreeNullIsFine) {
  TThread::Free(nullptr);
}

TEST_F(Thread, FreeWaitsForBodyWithoutLimit) {
  std::atomic<bool> done{false};
  auto* w = new Worker([&](Worker& self) {
    while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Keeps the body busy after it has seen the flag; if Free returned early, done would still be
    // false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
  });
  w->Resume();
  TThread::Free(w);
  EXPECT_TRUE(done);
}

TEST_F(Thread, TerminateOnlySetsTheFlag) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* w = new Worker([&](Worker&) { WaitForSingleObject(release, INFINITE); });
  w->Resume();
  w->Terminate();
  EXPECT_TRUE(w->Terminated());
  // Terminate ends nothing by itself: this body doesn't check the flag and stays blocked until
  // release is set.
  EXPECT_EQ(WaitForSingleObject(w->Handle(), 50), WAIT_TIMEOUT);
  SetEvent(release);
  w->WaitFor();
  EXPECT_TRUE(w->Finished());
  TThread::Free(w);
  CloseHandle(release);
}

TEST_F(Thread, DeleteWithoutResumeDoesNotRunBody) {
  std::atomic<bool> ran{false};
  class Plain : public TThread {
   public:
    explicit Plain(std::atomic<bool>* r) : TThread(true), r_(r) {}
    ~Plain() override = default;
    void Execute() override { *r_ = true; }
    std::atomic<bool>* r_;
  };
  // Free is the normal path; a direct delete (the derived part already gone)
  // must still be safe: the body never runs.
  struct Deleter {
    // Skips Free and its wait, so the destructors alone end the suspended thread.
    static void Delete(TThread* p) { delete static_cast<Plain*>(p); }
  };
  Deleter::Delete(new Plain(&ran));
  EXPECT_FALSE(ran);
}

struct PriorityCase {
  const char* name;
  TThreadPriority priority;
  // Chooses whether the request meets a suspended thread or one already resumed.
  bool before_resume;
};

class PriorityTable : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityTable, RequestNeverFails) {
  const PriorityCase& c = GetParam();
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* w = new Worker([&](Worker&) { WaitForSingleObject(go, 5000); });
  if (c.before_resume) w->SetPriority(c.priority);
  w->Resume();
  if (!c.before_resume) {
    // Gives the thread time to start, so the request reaches a running one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w->SetPriority(c.priority);
  }
  // Must report the value asked for, even where the system doesn't let an ordinary user raise a
  // thread.
  EXPECT_EQ(w->Priority(), c.priority);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(w->Handle(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(w->ran);
  w->SetPriority(c.priority);  // after the end: still harmless
  TThread::Free(w);
  CloseHandle(go);
}

// The lambda turns the name field into the test's suffix, so names must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Thread, PriorityTable,
    ::testing::Values(PriorityCase{"highest_before", TThreadPriority::tpHighest, true},
                      PriorityCase{"higher_before", TThreadPriority::tpHigher, true},
                      PriorityCase{"highest_after", TThreadPriority::tpHighest, false},
                      PriorityCase{"higher_after", TThreadPriority::tpHigher, false},
                      PriorityCase{"time_critical", TThreadPriority::tpTimeCritical, true},
                      PriorityCase{"normal", TThreadPriority::tpNormal, true},
                      PriorityCase{"lower_after", TThreadPriority::tpLower, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Linux keeps a nice value per thread, so passing the thread id asks about the caller alone. A
// higher value means a lower priority.
int OwnNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// Lowering is always allowed, so it shows the request reaches the right
// thread (and only it), set before or after Resume.
TEST_F(Thread, LoweredPriorityAppliesToThatThreadOnly) {
  int mine = OwnNice();
  // Outside the nice range of -20 to 19, so a value never stored is noticed.
  std::atomic<int> before{-100}, after{-100};
  HANDLE step = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto* w = new Worker([&](Worker&) {
    before = OwnNice();
    SetEvent(done);
    WaitForSingleObject(step, 5000);
    after = OwnNice();
  });
  w->SetPriority(TThreadPriority::tpLower);
  w->Resume();
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  // The worker is blocked on step, so this lands between its two readings.
  w->SetPriority(TThreadPriority::tpLowest);
  SetEvent(step);
  w->WaitFor();
  EXPECT_GT(before.load(), mine);
  EXPECT_GT(after.load(), before.load());
  EXPECT_EQ(OwnNice(), mine);
  TThread::Free(w);
  CloseHandle(step);
  CloseHandle(done);
}

TEST_F(Thread, ExceptionInBodyMarksFinished) {
  for (int kind = 0; kind < 2; ++kind) {
    // The int isn't a std::exception, so a handler for that type alone would let it escape the
    // thread and end the program.
    auto* w = new Worker([kind](Worker&) {
      if (kind == 0) throw std::runtime_error("boom");
      throw 42;
    });
    w->Resume();
    EXPECT_EQ(WaitForSingleObject(w->Handle(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(w->Finished());
    TThread::Free(w);
  }
}

TEST_F(Thread, InjectedCreateFailureThrowsSystemError) {
  t::InjectFault(t::Service::CreateThread, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_THROW(new Worker(nullptr), std::system_error);
  auto* w = new Worker(nullptr);  // only once
  TThread::Free(w);
  // Set up this way, the fault spares the first creation and hits the second.
  t::InjectFault(t::Service::CreateThread, ERROR_NOT_ENOUGH_MEMORY, 1, 1);
  auto* first = new Worker(nullptr);
  EXPECT_THROW(new Worker(nullptr), std::system_error);
  TThread::Free(first);
}

TEST_F(Thread, HandleGoneAfterFree) {
  auto* w = new Worker(nullptr);
  // Copied now, because w is gone after Free.
  HANDLE h = w->Handle();
  w->Resume();
  TThread::Free(w);
  // Clears the old code, so the one checked below comes from the wait.
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Thread, ManyThreadsStartAndEnd) {
  std::atomic<int> count{0};
  std::vector<Worker*> workers;
  for (int i = 0; i < 32; ++i) {
    workers.push_back(new Worker([&](Worker&) { ++count; }));
  }
  for (auto* w : workers) w->Resume();
  for (auto* w : workers) TThread::Free(w);
  // Each Free waited for its body, so the count is final.
  EXPECT_EQ(count, 32);
}

}  // namespace
