// Events and waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/testing/faults.h"
#include "platform/win/detail/handles.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "tests/support/wait_until.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// Checks events and the waits on them in both reset modes, from polls with a zero time-out to
// threads that really block. In several threaded tests a helper polls the event's waiter list
// under the wait lock, so the signal is sent once the wait is known to have begun and no sleep has
// to guess at it. Tables hold the cases that turn on the reset mode, on which handles are set or
// on wrong arguments. Several of the blocking waits carry a long time-out, so that a lost signal
// ends as a failed check and not as a hang.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Long enough that only a hang runs into it.
constexpr DWORD kHang = 20000;

// Whether a wait is blocked on `h` now: registered with it, so a signal from
// here on reaches it.
bool Waited(HANDLE h) {
  // The lookup yields a reference of its own, so the object outlives the check even if the handle
  // is closed meanwhile. A handle that finds no event counts as not waited on.
  auto event = detail::Lookup<detail::Event>(h);
  detail::WaitLock lock;
  return event && event->Waiters().AnyLocked();
}

// Polls Waited until it holds. Callers check the result, since false means that the signal which
// follows may not meet a blocked thread.
bool WaitUntilWaited(HANDLE h) {
  return test_support::WaitUntil([&] { return Waited(h); });
}

struct ResetCase {
  const char* name;
  BOOL manual;
  BOOL initial;
  std::vector<DWORD> waits;  // successive WaitForSingleObject(h, 0) results
};

class ResetTable : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetTable, SuccessiveWaits) {
  const ResetCase& c = GetParam();
  HANDLE h = CreateEventW(nullptr, c.manual, c.initial, nullptr);
  ASSERT_NE(h, 0u);
  // All waits of a row run on one event, so each result depends on those before it: in auto_set
  // the first wait takes the signal and the second already times out, while manual_set stays
  // signalled throughout.
  for (std::size_t i = 0; i < c.waits.size(); ++i) {
    EXPECT_EQ(WaitForSingleObject(h, 0), c.waits[i]) << "wait " << i;
  }
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ResetTable,
    ::testing::Values(
        ResetCase{"manual_set", TRUE, TRUE, {WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0}},
        ResetCase{"manual_unset", TRUE, FALSE, {WAIT_TIMEOUT, WAIT_TIMEOUT}},
        ResetCase{"auto_set", FALSE, TRUE, {WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT}},
        ResetCase{"auto_unset", FALSE, FALSE, {WAIT_TIMEOUT}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Events, SetAndReset) {
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_TRUE(SetEvent(manual));
  // Setting an event that is already set still reports success.
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(autoev));
  EXPECT_TRUE(SetEvent(autoev));  // no counting
  EXPECT_EQ(WaitForSingleObject(autoev, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoev, 0), WAIT_TIMEOUT);
  // A reset takes back a signal that no wait has used yet, so the next wait times out.
  EXPECT_TRUE(SetEvent(autoev));
  EXPECT_TRUE(ResetEvent(autoev));
  EXPECT_EQ(WaitForSingleObject(autoev, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(autoev);
}

TEST(Events, TimeoutTakesAboutThatLong) {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (DWORD ms : {DWORD{10}, DWORD{60}}) {
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(h, ms), WAIT_TIMEOUT);
    long took = ElapsedMs(start);
    // ElapsedMs cuts off fractions, so a 10 ms wait that came back after 9.9 ms would read as 9
    // and fail here.
    EXPECT_GE(took, static_cast<long>(ms));
    // Loose, for a loaded machine; a wait that took its time in seconds fails.
    EXPECT_LT(took, 5000);
  }
  // The same handle twice in one list is accepted for a wait on any of them: the outcome is a
  // time-out, not WAIT_FAILED.
  HANDLE list[2] = {h, h};
  auto start = Clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 30), WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 30);
  CloseHandle(h);
}

TEST(Events, InfiniteWaitWokenByAnotherThread) {
  HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    // An expectation and not an assertion: the main thread waits without limit, so SetEvent has to
    // run even when this check fails.
    EXPECT_TRUE(WaitUntilWaited(h));
    SetEvent(h);
  });
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);  // auto reset consumed
  CloseHandle(h);
}

struct AnyCase {
  const char* name;
  std::vector<int> signalled;  // indices set before the wait
  DWORD expect;
};

class WaitAnyTable : public ::testing::TestWithParam<AnyCase> {};

TEST_P(WaitAnyTable, LowestSignalledIndexWins) {
  const AnyCase& c = GetParam();
  // The winner is the same in both reset modes; what differs is whether its signal is still there
  // afterwards.
  for (BOOL manual : {TRUE, FALSE}) {
    HANDLE h[4];
    for (auto& x : h) x = CreateEventW(nullptr, manual, FALSE, nullptr);
    // The events are set in the order the row lists them, which must not matter: two_and_one sets
    // 2 before 1 and still expects index 1.
    for (int i : c.signalled) SetEvent(h[i]);
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), c.expect) << "manual=" << manual;
    // Only the winner's auto-reset signal is consumed.
    for (int i : c.signalled) {
      // For middle_and_last with auto reset, index 2 equals the expected result, so its signal is
      // used up and a second wait times out; index 3 was set too but did not win, so it is still
      // signalled. With manual reset nothing is consumed.
      bool consumed = !manual && WAIT_OBJECT_0 + static_cast<DWORD>(i) == c.expect;
      EXPECT_EQ(WaitForSingleObject(h[i], 0), consumed ? WAIT_TIMEOUT : WAIT_OBJECT_0)
          << "index " << i << " manual=" << manual;
    }
    for (auto x : h) CloseHandle(x);
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitAnyTable,
                         ::testing::Values(AnyCase{"none", {}, WAIT_TIMEOUT},
                                           AnyCase{"first", {0}, WAIT_OBJECT_0},
                                           AnyCase{"last", {3}, WAIT_OBJECT_0 + 3},
                                           AnyCase{"two_and_one", {2, 1}, WAIT_OBJECT_0 + 1},
                                           AnyCase{"all", {3, 2, 1, 0}, WAIT_OBJECT_0},
                                           AnyCase{"middle_and_last", {3, 2}, WAIT_OBJECT_0 + 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Waits, MultipleWokenByLaterSignal) {
  HANDLE h[3];
  for (auto& x : h) x = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread setter([&] {
    EXPECT_TRUE(WaitUntilWaited(h[2]));
    SetEvent(h[2]);
  });
  // The signal goes to the last handle, so the result has to carry its index, 2, and not merely
  // tell that something was set.
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  setter.join();
  for (auto x : h) CloseHandle(x);
}

struct BadCase {
  const char* name;
  DWORD count;
  bool null_list;
  bool bad_handle;
  BOOL wait_all;
  DWORD error;
};

class BadWaitTable : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadWaitTable, WaitFailed) {
  const BadCase& c = GetParam();
  // A count of zero still gets one real handle, because back() below needs a non-empty list; the
  // call itself is passed the count 0.
  std::vector<HANDLE> list(c.count == 0 ? 1 : c.count);
  // The events start out signalled, so a call that let the bad arguments through would return
  // success and not WAIT_FAILED.
  for (auto& x : list) x = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = list.back();
  // The bad handle is the last one: in closed_handle the two before it are valid and set, yet the
  // whole wait must fail.
  if (c.bad_handle) CloseHandle(closed);
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(c.count, c.null_list ? nullptr : list.data(), c.wait_all, 0),
            WAIT_FAILED);
  EXPECT_EQ(GetLastError(), c.error);
  // For a handle closed above this second close just fails. The last error has been read by then,
  // so it does no harm to the check.
  for (auto x : list) CloseHandle(x);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BadWaitTable,
    ::testing::Values(BadCase{"closed_handle", 3, false, true, FALSE, ERROR_INVALID_HANDLE},
                      BadCase{"zero_count", 0, false, false, FALSE, ERROR_INVALID_PARAMETER},
                      BadCase{"null_list", 2, true, false, FALSE, ERROR_INVALID_PARAMETER},
                      BadCase{"too_many", MAXIMUM_WAIT_OBJECTS + 1, false, false, FALSE,
                              ERROR_INVALID_PARAMETER},
                      BadCase{"wait_all", 2, false, false, TRUE, ERROR_NOT_SUPPORTED}),
    [](const auto& info) { return std::string(info.param.name); });

// Many threads waiting on one manual-reset event are all released by one set;
// on one auto-reset event, each set releases exactly one. Each thread also
// waits on an event of its own that is never set, which tells whether that
// thread is blocked.
TEST(Waits, ManualReleasesAllAutoReleasesOne) {
  constexpr int kThreads = 4;
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE own[kThreads];
  for (auto& h : own) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Counts the threads now registered with their own event; each Waited adds 0 or 1.
  auto blocked = [&] {
    int n = 0;
    for (HANDLE h : own) n += Waited(h);
    return n;
  };
  std::atomic<int> woken_manual{0}, woken_auto{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The shared event comes first, so WAIT_OBJECT_0 means that it was the one that ended the
      // wait.
      const HANDLE first[2] = {manual, own[i]};
      // The count rises between the two waits. The thread's own event is in both lists, so being
      // blocked does not tell which wait it is in; together with this count it does.
      if (WaitForMultipleObjects(2, first, FALSE, kHang) == WAIT_OBJECT_0) ++woken_manual;
      const HANDLE second[2] = {autoev, own[i]};
      if (WaitForMultipleObjects(2, second, FALSE, kHang) == WAIT_OBJECT_0) ++woken_auto;
    });
  }
  EXPECT_TRUE(test_support::WaitUntil([&] { return blocked() == kThreads; }));
  SetEvent(manual);
  // Every one back from the first wait, and blocked in the second.
  EXPECT_TRUE(
      test_support::WaitUntil([&] { return woken_manual == kThreads && blocked() == kThreads; }));
  for (int i = 1; i <= kThreads; ++i) {
    SetEvent(autoev);
    // Waits for at least i, so that a set which releases two threads gets past this line and is
    // caught by the exact comparison below.
    EXPECT_TRUE(test_support::WaitUntil([&] { return woken_auto >= i; })) << "set " << i;
    EXPECT_EQ(woken_auto, i);
    // Of four threads, the first set must leave three blocked and the fourth set none.
    EXPECT_EQ(blocked(), kThreads - i);
  }
  // The joins come back even after a missed signal, since both waits in the thread give up after
  // kHang.
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken_manual, kThreads);
  EXPECT_EQ(woken_auto, kThreads);
  EXPECT_EQ(WaitForSingleObject(autoev, 0), WAIT_TIMEOUT) << "a set was left over";
  for (HANDLE h : own) CloseHandle(h);
  CloseHandle(manual);
  CloseHandle(autoev);
}

// Auto-reset signals are never lost or duplicated across a producer and a
// consumer pair that hand off a token back and forth.
TEST(Waits, PingPong) {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  constexpr int kRounds = 2000;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(WaitForSingleObject(ping, kHang), WAIT_OBJECT_0);
      SetEvent(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    // One token goes round: ping is set again only after pong has been taken, so two sets never
    // fall together into one signal.
    SetEvent(ping);
    ASSERT_EQ(WaitForSingleObject(pong, kHang), WAIT_OBJECT_0);
  }
  other.join();
  CloseHandle(ping);
  CloseHandle(pong);
}

// The engine (H2) may set events found by lookup while holding the wait lock.
TEST(Waits, WaitLockIsRecursiveForSetAndReset) {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto event = detail::Lookup<detail::Event>(h);
  ASSERT_TRUE(event);
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(h, kHang), WAIT_OBJECT_0); });
  EXPECT_TRUE(WaitUntilWaited(h));
  {
    detail::WaitLock lock;
    event->Set();
    EXPECT_TRUE(event->IsSet());
    // Acquiring a manual-reset event does not use up its signal, so the blocked waiter is still
    // released by the same Set.
    EXPECT_TRUE(event->TryAcquireLocked());
  }
  // Joined before the reset, so that the waiter's result cannot depend on which of the two comes
  // first.
  waiter.join();
  {
    detail::WaitLock lock;
    event->Reset();
  }
  EXPECT_FALSE(event->IsSet());
  CloseHandle(h);
}

TEST(Sleep, SleepsAtLeast) {
  auto start = Clock::now();
  Sleep(20);
  EXPECT_GE(ElapsedMs(start), 20);
  Sleep(0);
}

}  // namespace
