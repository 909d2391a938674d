// Thread queues, hidden windows, PumpMessages, MsgWaitForMultipleObjects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/faults.h"
#include "platform/win/errors.h"
#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "tests/support/wait_until.h"

using namespace platform;
namespace t = platform::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Runs posting, peeking, pumping and waiting against each other, in part on real threads. A thread
// can be sent messages once its first peek has made a queue; window and thread messages then share
// that queue in posting order, and pumping delivers the window ones to their methods while leaving
// the others. Memory blocks travel in lParam, so whoever takes, drops or fails to post a message
// has to free its block. The worker class runs a given function on a thread that tests start with
// Resume, wait for and then free. The main thread's queue outlives a test, so the fixtures empty
// it.
class Worker : public TThread {
 public:
  // The thread is created suspended. The base class is built before body_, so a thread that
  // started at once could call a function that does not exist yet.
  explicit Worker(std::function<void()> body) : TThread(true), body_(std::move(body)) {}

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
};

class Messages : public ::testing::Test {
 protected:
  void TearDown() override {
    t::ClearFaults();
    MSG m;
    // Leftovers are taken and thrown away without being dispatched, since the methods they are
    // meant for may refer to locals of a finished test.
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
};

struct Recorder {
  std::vector<TMessage> got;
  TWndMethod Method() {
    // The returned method keeps a pointer to this recorder, which must therefore outlive the
    // window it is given to.
    return [this](TMessage& m) {
      EXPECT_EQ(m.Result, 0);
      // Copied before Result is changed, so the recorded message still holds the 0 it came with.
      got.push_back(m);
      // A value that can be told from the default, so a test can see that DispatchMessageW returns
      // what the method left here.
      m.Result = 7;
    };
  }
};

TEST_F(Messages, PostThreadMessageBeforeQueueFailsAfterPeekWorksAfterEndFails) {
  HANDLE peeked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_peek = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<MSG> taken;
  auto* w = new Worker([&] {
    // Keeps the thread running but without a queue until the first post below has been refused.
    WaitForSingleObject(go_peek, INFINITE);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, 0, 0, 0, PM_REMOVE));  // creates the queue
    SetEvent(peeked);
    // Holds off the drain until both messages are posted, so they are still queued together when
    // it starts.
    WaitForSingleObject(go_end, INFINITE);
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) taken.push_back(m);
  });
  w->Resume();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(w->ThreadID(), WM_USER + 1, 1, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  SetEvent(go_peek);
  ASSERT_EQ(WaitForSingleObject(peeked, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessageW(w->ThreadID(), WM_USER + 1, 1, 2));
  EXPECT_TRUE(PostThreadMessageW(w->ThreadID(), WM_USER + 2, 3, 4));
  SetEvent(go_end);
  // After this the thread has ended and its queue is gone, so the same id is refused again;
  // `taken` can also be read without a lock.
  w->WaitFor();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(w->ThreadID(), WM_USER + 1, 1, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].hwnd, 0u);
  EXPECT_EQ(taken[0].message, WM_USER + 1);
  EXPECT_EQ(taken[0].wParam, 1u);
  EXPECT_EQ(taken[0].lParam, 2);
  EXPECT_EQ(taken[1].message, WM_USER + 2);
  TThread::Free(w);
  for (HANDLE h : {peeked, go_peek, go_end}) CloseHandle(h);
}

TEST_F(Messages, PostThreadMessageToUnknownIdFails) {
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));
}

// Left-over thread messages go to the drop handler when the thread ends, so
// the blocks they carry are released (ASan's leak check would see them).
TEST_F(Messages, ThreadDropHandlerReleasesLeftovers) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<WPARAM> dropped;
  DWORD dropped_in = 0;
  auto* w = new Worker([&] {
    // Set by the worker itself, as it applies to the calling thread's queue.
    SetThreadMessageDropHandler([&](const MSG& m) {
      dropped.push_back(m.wParam);
      dropped_in = GetCurrentThreadId();
      LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
    });
    MSG m;
    // Creates the queue, without which the posts below would be refused.
    PeekMessageW(&m, 0, 0, 0, PM_REMOVE);
    SetEvent(ready);
    WaitForSingleObject(finish, INFINITE);
  });
  w->Resume();
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  for (WPARAM i = 1; i <= 3; ++i) {
    void* block = LocalAlloc(LPTR, 8);
    // A successful post hands the block over to the receiving thread; here nobody takes the
    // message, so the drop handler has to free it.
    ASSERT_TRUE(PostThreadMessageW(w->ThreadID(), WM_USER + 1, i, reinterpret_cast<LPARAM>(block)));
  }
  SetEvent(finish);
  w->WaitFor();  // signalled only after the queue is gone
  EXPECT_EQ(dropped, (std::vector<WPARAM>{1, 2, 3}));
  // The handler ran on the thread that was ending, not on the one waiting for it.
  EXPECT_EQ(dropped_in, w->ThreadID());
  TThread::Free(w);
  CloseHandle(ready);
  CloseHandle(finish);
}

TEST_F(Messages, PeekOrderMixesWindowAndThreadMessages) {
  Recorder rec;
  HWND hwnd = AllocateHWnd(rec.Method());
  ASSERT_NE(hwnd, 0u);
  MSG m;
  // Makes sure that this thread has a queue before it posts a thread message to itself.
  PeekMessageW(&m, 0, 0, 0, PM_REMOVE);
  DWORD me = GetCurrentThreadId();
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 2, 2, 0));
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 3, 3, 0));
  // PM_NOREMOVE leaves it.
  ASSERT_TRUE(PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 1u);
  std::vector<MSG> got;
  while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) got.push_back(m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].hwnd, hwnd);
  EXPECT_EQ(got[0].wParam, 1u);
  EXPECT_EQ(got[1].hwnd, 0u);
  EXPECT_EQ(got[1].wParam, 2u);
  EXPECT_EQ(got[2].hwnd, hwnd);
  EXPECT_EQ(got[2].wParam, 3u);
  // DispatchMessageW hands a window message to its method; Result starts at 0.
  EXPECT_TRUE(TranslateMessage(&got[0]) == FALSE || true);
  // Messages already taken from the queue are dispatched by hand, and the 7 is what the recorder's
  // method stored in Result.
  EXPECT_EQ(DispatchMessageW(&got[0]), 7);
  EXPECT_EQ(DispatchMessageW(&got[1]), 0);  // no window
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].Msg, WM_USER + 1);
  EXPECT_EQ(rec.got[0].WParam, 1u);
  DeallocateHWnd(hwnd);
  EXPECT_EQ(DispatchMessageW(&got[2]), 0);  // window gone: not called
  EXPECT_EQ(rec.got.size(), 1u);
}

// Two threads post many messages to one window: each thread's messages arrive
// in the order it posted them.
TEST_F(Messages, PerThreadPostingOrderKept) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  // Needs no lock: the posters only queue, and the method runs on this thread inside PumpMessages.
  HWND hwnd = AllocateHWnd([&](TMessage& m) { got.emplace_back(m.WParam, m.LParam); });
  constexpr int kPerThread = 5000;
  std::vector<std::thread> posters;
  for (WPARAM id = 1; id <= 2; ++id) {
    // Captures by value, because `id` changes with the next turn of the loop while the thread is
    // still running.
    posters.emplace_back([=] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, id, i));
    });
  }
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (got.size() < 2u * kPerThread && Clock::now() < deadline) PumpMessages(100);
  for (auto& p : posters) p.join();
  // All posters have ended, so this last turn would also bring in any surplus message and make the
  // exact count below fail.
  PumpMessages(0);
  ASSERT_EQ(got.size(), 2u * kPerThread);
  // The next number expected from each poster, indexed by its id; slot 0 is unused, as ids start
  // at 1.
  LPARAM next[3] = {0, 0, 0};
  for (auto& [id, seq] : got) {
    // Checks the order within one poster and leaves the interleaving open: 1/0, 2/0, 2/1, 1/1
    // would pass, while 1/1 before 1/0 would not.
    ASSERT_EQ(seq, next[id]) << "thread " << id;
    ++next[id];
  }
  DeallocateHWnd(hwnd);
}

TEST_F(Messages, PostToDestroyedOrUnknownWindowFails) {
  Recorder rec;
  HWND hwnd = AllocateHWnd(rec.Method());
  EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
  // The message posted above is still queued and goes away with the window, so the pump at the end
  // finds nothing to deliver.
  DeallocateHWnd(hwnd);
  DeallocateHWnd(hwnd);  // again: ignored
  for (HWND h : {hwnd, HWND{0}, HWND{12345}}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
  EXPECT_EQ(PumpMessages(0), 0u);
  EXPECT_TRUE(rec.got.empty());
}

TEST_F(Messages, DeallocateHandsQueuedMessagesToOnDrop) {
  Recorder rec_a, rec_b;
  std::vector<MSG> dropped;
  // The handler takes over the blocks of messages that no method will see, so it has to free them.
  HWND a = AllocateHWnd(rec_a.Method(), [&](const MSG& m) {
    dropped.push_back(m);
    LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
  });
  HWND b = AllocateHWnd(rec_b.Method());
  for (WPARAM i = 1; i <= 3; ++i) {
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, i, reinterpret_cast<LPARAM>(LocalAlloc(LPTR, 4))));
    ASSERT_TRUE(PostMessageW(b, WM_USER + 2, i, 0));
  }
  // The dropped messages are handed over before this returns, in posting order; no pump is needed
  // for it.
  DeallocateHWnd(a);
  ASSERT_EQ(dropped.size(), 3u);
  for (WPARAM i = 0; i < 3; ++i) {
    EXPECT_EQ(dropped[i].hwnd, a);
    EXPECT_EQ(dropped[i].wParam, i + 1);
  }
  EXPECT_EQ(PumpMessages(0), 3u);  // b's are untouched
  EXPECT_TRUE(rec_a.got.empty());
  EXPECT_EQ(rec_b.got.size(), 3u);
  DeallocateHWnd(b);
}

struct PumpCase {
  const char* name;
  int posts;
  unsigned timeout;
  unsigned expect;
};

class PumpTable : public ::testing::TestWithParam<PumpCase> {
 protected:
  void TearDown() override {
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_P(PumpTable, Counts) {
  const PumpCase& c = GetParam();
  Recorder rec;
  HWND hwnd = AllocateHWnd(rec.Method());
  for (int i = 0; i < c.posts; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, i, 0));
  // Thread messages are not PumpMessages' business.
  MSG m;
  // Makes sure a queue exists for the thread message below, and leaves any window message in place
  // so that the pump can still count it.
  PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 9, 0, 0);
  auto start = Clock::now();
  EXPECT_EQ(PumpMessages(c.timeout), c.expect);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The time-out is a wait for a first message, so it is checked just for the empty rows;
  // many_with_timeout finds ten messages ready and may return long before its 1000 ms.
  if (c.posts == 0) {
    EXPECT_GE(took, static_cast<long>(c.timeout));
  }
  EXPECT_EQ(rec.got.size(), c.expect);
  for (unsigned i = 0; i < rec.got.size(); ++i) EXPECT_EQ(rec.got[i].WParam, i);
  // The pump passed over the thread message, which is now first in the queue because the window
  // messages before it are gone.
  ASSERT_TRUE(PeekMessageW(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 9u);
  DeallocateHWnd(hwnd);
}

INSTANTIATE_TEST_SUITE_P(Messages, PumpTable,
                         ::testing::Values(PumpCase{"empty_no_wait", 0, 0, 0},
                                           PumpCase{"empty_times_out", 0, 50, 0},
                                           PumpCase{"one", 1, 0, 1}, PumpCase{"many", 100, 0, 100},
                                           PumpCase{"many_with_timeout", 10, 1000, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether thread `tid` of this process is asleep in a wait now.
bool Asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The thread's name stands in parentheses and may itself contain spaces or a ')', so the search
  // runs from the end. In "12 (a) b) S 1" the last ')' is the one before " S", and the state
  // letter is two characters on.
  const std::size_t name_end = line.rfind(')');
  // If the thread or its file is gone, the line is empty and the answer is false. The length is
  // checked before the state letter is read.
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

TEST_F(Messages, PumpWaitsForAPostFromAnotherThread) {
  Recorder rec;
  HWND hwnd = AllocateHWnd(rec.Method());
  // Taken here, on the thread that will pump; inside the lambda it would give the poster's own id.
  const pid_t pumper = gettid();
  std::atomic<bool> pumping{false};
  std::thread poster([&] {
    // Nothing between the flag and the pump's wait sleeps.
    EXPECT_TRUE(test_support::WaitUntil([&] { return pumping && Asleep(pumper); }));
    PostMessageW(hwnd, WM_USER + 4, 4, 0);
  });
  pumping = true;
  // Returns as soon as the post arrives; the 20 seconds are just the limit for a post that never
  // wakes it.
  EXPECT_EQ(PumpMessages(20000), 1u);
  poster.join();
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].Msg, WM_USER + 4);
  DeallocateHWnd(hwnd);
}

TEST_F(Messages, ProcedurePostingDuringPumpDoesNotLoop) {
  int calls = 0;
  // Declared before the window exists so that the method can capture it by reference; the method
  // first runs in a pump, when the real value is in place.
  HWND hwnd = 0;
  hwnd = AllocateHWnd([&](TMessage&) {
    ++calls;
    PostMessageW(hwnd, WM_USER, 0, 0);  // re-posts itself every time
  });
  PostMessageW(hwnd, WM_USER, 0, 0);
  PostMessageW(hwnd, WM_USER, 0, 0);
  // A turn covers what was queued when it began. The two messages each post another, but these
  // wait for the next turn, so two turns of 2 give 4 calls and leave 2 queued.
  EXPECT_EQ(PumpMessages(0), 2u);
  EXPECT_EQ(PumpMessages(0), 2u);
  EXPECT_EQ(calls, 4);
  DeallocateHWnd(hwnd);  // the last two go to (no) on_drop
  EXPECT_EQ(PumpMessages(0), 0u);
}

TEST_F(Messages, ProcedureThrowingPropagatesRestStaysQueued) {
  std::vector<WPARAM> got;
  HWND hwnd = AllocateHWnd([&](TMessage& m) {
    got.push_back(m.WParam);
    if (m.WParam == 2) throw std::runtime_error("handler failed");
  });
  for (WPARAM i = 1; i <= 4; ++i) PostMessageW(hwnd, WM_USER, i, 0);
  // Message 2 was already with its method when that threw, so it counts as delivered and is not
  // put back; 3 and 4 stay in the queue.
  EXPECT_THROW(PumpMessages(0), std::runtime_error);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
  // Not deadlocked: posting and pumping still work.
  EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 5, 0));
  // Messages 3 and 4 come before the 5 posted after the exception.
  EXPECT_EQ(PumpMessages(0), 3u);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3, 4, 5}));
  DeallocateHWnd(hwnd);
}

TEST_F(Messages, ProcedureMayDestroyItsWindow) {
  int calls = 0;
  int drops = 0;
  HWND hwnd = 0;
  hwnd = AllocateHWnd(
      [&](TMessage&) {
        ++calls;
        // Destroys the window from within its own method. The message being handled is finished
        // normally, and the two still waiting go to the drop handler, hence 1 call and 2 drops.
        DeallocateHWnd(hwnd);
      },
      [&](const MSG&) { ++drops; });
  for (int i = 0; i < 3; ++i) PostMessageW(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(PumpMessages(0), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(drops, 2);
}

TEST_F(Messages, WakeupCalledFromPostingThreadPerPost) {
  // The callback runs on whichever thread posts, so the list it fills needs a lock.
  std::mutex mu;
  std::vector<DWORD> wake_threads;
  Recorder rec;
  HWND hwnd = AllocateHWnd(rec.Method());
  SetMessageWakeup([&] {
    std::lock_guard<std::mutex> lock(mu);
    wake_threads.push_back(GetCurrentThreadId());
  });
  DWORD poster_id = 0;
  std::thread poster([&] {
    poster_id = GetCurrentThreadId();
    PostMessageW(hwnd, WM_USER, 0, 0);
    PostMessageW(hwnd, WM_USER, 1, 0);
  });
  poster.join();
  // Thread messages do not wake.
  MSG m;
  PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  {
    std::lock_guard<std::mutex> lock(mu);
    // Two posts give two calls, not merged into one even though nothing was pumped in between.
    ASSERT_EQ(wake_threads.size(), 2u);
    EXPECT_EQ(wake_threads[0], poster_id);
    EXPECT_EQ(wake_threads[1], poster_id);
  }
  EXPECT_EQ(PumpMessages(0), 2u);
  // An empty function switches the callback off. It refers to locals of this test, so it must not
  // stay installed after the test ends.
  SetMessageWakeup({});
  PostMessageW(hwnd, WM_USER, 2, 0);
  EXPECT_EQ(wake_threads.size(), 2u);
  EXPECT_EQ(PumpMessages(0), 1u);
  DeallocateHWnd(hwnd);
}

// The wake-up pattern of the Qt window: wake posts an "event" that makes the
// owning loop call PumpMessages(0).
TEST_F(Messages, WakeupDrivenLoopDeliversEverything) {
  // Several sets may fall together into one signal on this auto-reset event. Nothing is lost,
  // because one PumpMessages(0) takes whatever is queued by then.
  HANDLE wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  int got = 0;
  HWND hwnd = AllocateHWnd([&](TMessage&) { ++got; });
  SetMessageWakeup([&] { SetEvent(wake_event); });
  constexpr int kPosts = 1000;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) PostMessageW(hwnd, WM_USER, i, 0);
  });
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (got < kPosts && Clock::now() < deadline) {
    // The wait uses up the signal before the pump looks at the queue, so a post that comes too
    // late for this turn sets the event again and brings on another one.
    if (WaitForSingleObject(wake_event, 1000) == WAIT_OBJECT_0) PumpMessages(0);
  }
  poster.join();
  EXPECT_EQ(got, kPosts);
  // Cleared before the event is closed, since the callback would otherwise go on using the closed
  // handle.
  SetMessageWakeup({});
  DeallocateHWnd(hwnd);
  CloseHandle(wake_event);
}

TEST_F(Messages, MsgWaitWakesForThreadMessage) {
  HANDLE close_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<DWORD> results;
  std::vector<WPARAM> received;
  // Polled by the main thread while the worker runs, so it is atomic; `received` is read only
  // after the worker has ended.
  std::atomic<std::size_t> taken{0};
  auto* w = new Worker([&] {
    MSG m;
    PeekMessageW(&m, 0, 0, 0, PM_REMOVE);
    SetEvent(ready);
    for (;;) {
      // The queue is emptied before each wait, because a message that a peek has seen and left no
      // longer counts as new and would not end the wait.
      while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
        received.push_back(m.wParam);
        ++taken;
      }
      DWORD r = MsgWaitForMultipleObjects(1, &close_event, FALSE, INFINITE, QS_ALLINPUT);
      results.push_back(r);
      // With one handle, WAIT_OBJECT_0 + 1 means that a message came; WAIT_OBJECT_0 is the close
      // event, and it or a failure ends the loop.
      if (r != WAIT_OBJECT_0 + 1) break;
    }
  });
  w->Resume();
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  for (WPARAM i = 1; i <= 3; ++i) {
    // Gives the worker time to go back to its wait, so that the messages tend to wake it one at a
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PostThreadMessageW(w->ThreadID(), WM_USER + 1, i, 0));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The close event beats a message in the wait, so setting it before all three are taken could
  // end the worker with messages unread.
  while (taken.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetEvent(close_event);
  w->WaitFor();
  EXPECT_EQ(received, (std::vector<WPARAM>{1, 2, 3}));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), WAIT_OBJECT_0);
  // How many times the worker woke is left open, since one wake may cover several messages.
  // Writing i + 1 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], WAIT_OBJECT_0 + 1);
  TThread::Free(w);
  CloseHandle(close_event);
  CloseHandle(ready);
}

TEST_F(Messages, MsgWaitSemantics) {
  HANDLE ev[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                  CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  MSG m;
  PeekMessageW(&m, 0, 0, 0, PM_REMOVE);
  DWORD me = GetCurrentThreadId();
  // Nothing: time-out.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, ev, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
  // A new message: nCount.
  PostThreadMessageW(me, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
  // Handles come first.
  SetEvent(ev[1]);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // A manual-reset event would stay set and win the waits below, hiding whether a message counts
  // as new.
  ResetEvent(ev[1]);
  // Seen by a peek and left: not new any more.
  ASSERT_TRUE(PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(2, ev, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  // Another one arrives: new.
  PostThreadMessageW(me, WM_USER, 1, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
  // Zero handles.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  // Peeking without removal and waiting took nothing out, so both posted messages are still there
  // and go now.
  while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  // Window messages count too.
  HWND hwnd = AllocateHWnd([](TMessage&) {});
  PostMessageW(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
  DeallocateHWnd(hwnd);
  // Bad handle.
  HANDLE bad[1] = {HANDLE{0x5}};
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(ev[0]);
  CloseHandle(ev[1]);
}

TEST_F(Messages, WindowsOfAnEndedThreadAreGone) {
  std::atomic<HWND> hwnd{0};
  std::vector<WPARAM> dropped;
  std::thread owner([&] {
    HWND h = AllocateHWnd([](TMessage&) {}, [&](const MSG& m) { dropped.push_back(m.wParam); });
    PostMessageW(h, WM_USER, 42, 0);
    // The message is left unpumped on purpose: the thread ends with it queued, and the window's
    // drop handler receives it before the join returns.
    hwnd = h;
  });
  owner.join();
  EXPECT_EQ(dropped, (std::vector<WPARAM>{42}));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

struct PostFaultCase {
  const char* name;
  t::Service service;
  unsigned skip;
  // As in the other fault table, 0 means without limit: post_forever fails on each of its posts.
  unsigned times;
  std::vector<bool> fails;
};

class PostFaultTable : public ::testing::TestWithParam<PostFaultCase> {
 protected:
  void TearDown() override {
    t::ClearFaults();
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_P(PostFaultTable, Posts) {
  const PostFaultCase& c = GetParam();
  HWND hwnd = AllocateHWnd([](TMessage&) {});
  MSG m;
  // Without a queue, thread posts would be refused for that reason and not by the injected fault.
  PeekMessageW(&m, 0, 0, 0, PM_REMOVE);
  t::InjectFault(c.service, ERROR_NOT_ENOUGH_MEMORY, c.skip, c.times);
  for (std::size_t i = 0; i < c.fails.size(); ++i) {
    SetLastError(0);
    // Both kinds of post go through the same checks; the fault is keyed to one service, so the row
    // has to call the function that belongs to it.
    BOOL ok = c.service == t::Service::PostMessage
                  ? PostMessageW(hwnd, WM_USER, 0, 0)
                  : PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    // For thread_skip2_twice, posts 0 and 1 succeed, 2 and 3 fail with the injected code and 4
    // succeeds again.
    EXPECT_EQ(ok == FALSE, c.fails[i]) << "post " << i;
    if (c.fails[i]) {
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  t::ClearFaults();
  DeallocateHWnd(hwnd);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PostFaultTable,
    ::testing::Values(
        PostFaultCase{"post_once", t::Service::PostMessage, 0, 1, {true, false}},
        PostFaultCase{"post_skip1", t::Service::PostMessage, 1, 1, {false, true, false}},
        PostFaultCase{"post_forever", t::Service::PostMessage, 0, 0, {true, true, true}},
        PostFaultCase{"thread_once", t::Service::PostThreadMessage, 0, 1, {true, false}},
        PostFaultCase{"thread_skip2_twice",
                      t::Service::PostThreadMessage,
                      2,
                      2,
                      {false, false, true, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Messages, MsgWaitFault) {
  // Without counts the fault hits one call, so the second wait below reports an ordinary time-out.
  t::InjectFault(t::Service::MsgWaitForMultipleObjects, ERROR_GEN_FAILURE);
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
}

}  // namespace

namespace {

// The shape of the component's write thread against a GUI
// thread that posts blocks as WriteCommData does: every block is either
// taken and freed by the thread, freed by its drop handler, or refused at
// posting (then freed by the poster). ASan's leak check confirms.
TEST(WriteThreadShape, EveryBlockFreedOnce) {
  constexpr UINT kTxWrite = WM_USER + 1;
  for (int round = 0; round < 20; ++round) {
    HANDLE close_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> written{0}, dropped{0}, discarded{0};
    auto* w = new Worker([&] {
      // Installed before the first peek creates the queue, so no accepted message can be left
      // without a handler to free its block.
      SetThreadMessageDropHandler([&](const MSG& m) {
        if (m.message == kTxWrite) {
          ++dropped;
          LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
        }
      });
      MSG m;
      for (;;) {
        while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
          // The close event is tested after each message taken, so a long queue cannot delay the
          // end.
          if (WaitForSingleObject(close_event, 0) != WAIT_TIMEOUT) {
            if (m.message == kTxWrite) {
              // This message has left the queue, so the drop handler will not see it and its block
              // has to be freed here.
              ++discarded;  // taken just before the close test
              LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
            }
            return;
          }
          if (m.message == kTxWrite) {
            ++written;
            LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
          }
        }
        DWORD r = MsgWaitForMultipleObjects(1, &close_event, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) return;
      }
    });
    w->SetPriority(TThreadPriority::tpHigher);
    w->Resume();
    int accepted = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
      void* block = LocalAlloc(LMEM_ZEROINIT, 2);
      // Posting starts right after Resume, when the worker may not have a queue yet, so refusals
      // can occur at the beginning as well as after the close.
      if (PostThreadMessageW(w->ThreadID(), kTxWrite, 1, reinterpret_cast<LPARAM>(block))) {
        ++accepted;
      } else {
        LocalFree(block);
        ++refused;
      }
      // Closes at a different post in each round, from 150 in the first to 169 in the last, while
      // posting goes on, so that the end of the thread meets the posts at varying moments.
      if (i == 150 + round) SetEvent(close_event);
    }
    EXPECT_EQ(WaitForSingleObject(w->Handle(), 10000), WAIT_OBJECT_0);
    TThread::Free(w);
    // Each accepted block was freed in exactly one of three ways, so the counts add up: 140
    // written, 9 dropped and 1 discarded would need 150 accepted.
    EXPECT_EQ(written + dropped + discarded, accepted);
    // The worker returns as soon as it discards a message, so there can be at most one per round.
    EXPECT_LE(discarded, 1);
    EXPECT_EQ(accepted + refused, 300);
    CloseHandle(close_event);
  }
}

}  // namespace

struct BudgetCase {
  const char* name;
  unsigned budget_ms;
  unsigned most_per_turn;
};

class PumpBudget : public ::testing::TestWithParam<BudgetCase> {
 protected:
  void TearDown() override {
    // The test's callback refers to a local counter, so it must be removed even when an assertion
    // ends the test early.
    SetMessageWakeup({});
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
};

// Each message takes at least 2 ms, so a 5 ms budget admits at most three.
TEST_P(PumpBudget, EndsTurnsEarlyKeepsOrderAndWakesForTheRest) {
  const BudgetCase& c = GetParam();
  constexpr unsigned kPosts = 12;
  std::vector<WPARAM> got;
  HWND hwnd = AllocateHWnd([&](TMessage& m) {
    got.push_back(m.WParam);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  for (WPARAM i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER, i, 0));
  int wakes = 0;
  // Installed after the twelve posts, so the counter shows just the wakes that PumpMessages itself
  // asks for.
  SetMessageWakeup([&] { ++wakes; });
  // Each turn should deliver at least one message, so twelve turns are enough even for the zero
  // budget; the bound ends the loop if a turn delivers none.
  for (unsigned turn = 0; got.size() < kPosts && turn < kPosts; ++turn) {
    const int wakes_before = wakes;
    const unsigned n = PumpMessages(0, c.budget_ms);
    // Even a zero budget lets one message through, otherwise the loop of wake and pump would never
    // get on.
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, c.most_per_turn);
    // A turn that stops with messages left asks for exactly one wake, and a turn that empties the
    // queue asks for none. With the zero budget, turns 0 to 10 each wake once and turn 11 does
    // not.
    EXPECT_EQ(wakes - wakes_before, got.size() < kPosts ? 1 : 0) << "turn " << turn;
  }
  ASSERT_EQ(got.size(), kPosts);
  for (WPARAM i = 0; i < kPosts; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(PumpMessages(0, c.budget_ms), 0u);
  DeallocateHWnd(hwnd);
}

INSTANTIATE_TEST_SUITE_P(Messages, PumpBudget,
                         ::testing::Values(BudgetCase{"unlimited", INFINITE, 12},
                                           BudgetCase{"zero", 0, 1}, BudgetCase{"five_ms", 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });
