// Handle table, last error, memory blocks and fault injection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/testing/faults.h"
#include "platform/win/detail/handles.h"
#include "platform/win/errors.h"
#include "platform/win/memory.h"
#include "platform/win/sync.h"

using namespace platform;
namespace t = platform::testing;

namespace {

// Follows handles from creation to close, and the objects behind them to their destruction, which
// may come later. An object that counts its closes and its destruction in counters owned by the
// test tells these two moments apart. Other tests race calls against a close, and check that the
// last error belongs to one thread and that memory blocks come zeroed. The rest make chosen
// services fail on chosen calls; such faults are shared state, so both fixtures clear them after
// each test. Many checks set the last error to 0 first, so that the code read afterwards comes
// from the call under test.
struct Counted : detail::KernelObject {
  // Both counters belong to the test and must outlive the object, whose destructor still writes to
  // one of them.
  std::atomic<int>* closes;
  std::atomic<int>* destroyed;
  Counted(std::atomic<int>* c, std::atomic<int>* d) : closes(c), destroyed(d) {}
  ~Counted() override { ++*destroyed; }
  void OnClose() override { ++*closes; }
};

class Handles : public ::testing::Test {
 protected:
  // Also runs after a failed assertion, so a fault injected without limit cannot reach the next
  // test.
  void TearDown() override { t::ClearFaults(); }
};

TEST_F(Handles, ValuesAreNonzeroDistinctAndNotReused) {
  std::set<HANDLE> seen;
  HANDLE previous = 0;
  for (int i = 0; i < 100; ++i) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Stronger than being distinct: each value is above the one before, so a closed handle's value
    // is not handed out again within the run.
    EXPECT_GT(h, previous);
    EXPECT_TRUE(seen.insert(h).second);
    previous = h;
    // Closing inside the loop frees the entry before the next creation, which is when a table that
    // reuses values would do so.
    ASSERT_TRUE(CloseHandle(h));
  }
}

TEST_F(Handles, CloseTwiceFailsWithInvalidHandle) {
  HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, InvalidHandlesAreRefused) {
  // The last error is cleared before each of the first three calls, because all of them expect the
  // same code and a leftover would hide a call that sets none.
  for (HANDLE h : {HANDLE{0}, INVALID_HANDLE_VALUE, HANDLE{0x3}, HANDLE{0x7fffffff}}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(h)) << h;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(ResetEvent(h)) << h;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << h;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(h));
  }
}

TEST_F(Handles, OnCloseRunsOnceAndLookupKeepsObjectAlive) {
  std::atomic<int> closes{0}, destroyed{0};
  // The shared pointer is handed straight over, so the test keeps no reference of its own until
  // the lookup below.
  HANDLE h = detail::RegisterHandle(std::make_shared<Counted>(&closes, &destroyed));
  auto held = detail::Lookup<Counted>(h);
  ASSERT_TRUE(held);
  // Only the first close finds the entry. The two attempts after it, one of them through the
  // public CloseHandle, fail and do not run OnClose again, so the count stays at 1.
  EXPECT_TRUE(detail::CloseHandleEntry(h));
  EXPECT_FALSE(detail::CloseHandleEntry(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(destroyed, 0);  // still referenced by `held`
  EXPECT_FALSE(detail::LookupHandle(h));
  // Drops the last reference: the table let go of its own at the close, so the destructor runs
  // here.
  held.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Handles, LookupOfWrongTypeIsNull) {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> closes{0}, destroyed{0};
  // A valid handle to an object that is not an event, so the refusals below are due to its type
  // and not to a missing entry.
  HANDLE other = detail::RegisterHandle(std::make_shared<Counted>(&closes, &destroyed));
  EXPECT_TRUE(detail::Lookup<detail::Event>(h));
  EXPECT_FALSE(detail::Lookup<detail::Event>(other));
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_FAILED);  // not waitable
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(other));
  CloseHandle(h);
  CloseHandle(other);
  EXPECT_EQ(closes, 1);
}

// Several threads hammer an event while another closes it: every call either
// works or fails with ERROR_INVALID_HANDLE, and nothing crashes (ASan/TSan).
TEST_F(Handles, ClosedUnderAnotherThreadsUse) {
  for (int round = 0; round < 50; ++round) {
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Holds the threads back until all four exist, so that their loops overlap with the close and
    // do not run out before it.
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i) {
      users.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int k = 0; k < 200; ++k) {
          // Failures are judged on the calling thread right after the call, because the last error
          // is kept per thread and the next call may change it.
          if (!SetEvent(h) && GetLastError() != ERROR_INVALID_HANDLE) ++bad;
          DWORD r = WaitForSingleObject(h, 0);
          if (r == WAIT_FAILED && GetLastError() != ERROR_INVALID_HANDLE) ++bad;
          // Both outcomes are fine for a wait that still found the handle: the other threads set
          // and reset the same auto-reset event all the time.
          if (r != WAIT_FAILED && r != WAIT_OBJECT_0 && r != WAIT_TIMEOUT) ++bad;
          if (!ResetEvent(h) && GetLastError() != ERROR_INVALID_HANDLE) ++bad;
        }
      });
    }
    go = true;
    std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(h));
    for (auto& u : users) u.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  }
}

// A waiter that is already waiting when the handle is closed keeps the object
// (it took a reference); closing does not wake or break it.
TEST_F(Handles, WaitInProgressSurvivesClose) {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto event = detail::Lookup<detail::Event>(h);
  // A value that the wait does not return, so finding it unchanged shows that the wait has not
  // come back.
  std::atomic<DWORD> result{0xdead};
  std::thread waiter([&] { result = WaitForSingleObject(h, 20000); });
  auto blocked = [&] {
    detail::WaitLock lock;
    return event->Waiters().AnyLocked();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The close must come after the waiter has registered; earlier, the wait could find the handle
  // gone and fail with WAIT_FAILED.
  while (!blocked() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(blocked());
  CloseHandle(h);
  // Gives a waiter that the close woke by mistake time to store its result before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), 0xdeadu);
  // The handle no longer leads anywhere, so the event is set through the reference looked up
  // before the close.
  event->Set();  // the engine (H2) sets events it found by lookup
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST_F(Handles, LastErrorIsPerThread) {
  SetLastError(1234);
  DWORD other = 0;
  // Joined at once, so `other` can be a plain variable: the join orders the write before the read.
  std::thread([&] {
    other = GetLastError();
    SetLastError(99);
  }).join();
  // A new thread starts from 0 and does not inherit the 1234 set by its creator.
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(Handles, LocalAllocZeroFilledAndFreedElsewhere) {
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{2049}, std::size_t{65536}}) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, size));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << i;
    // Writes over the whole block, so that memory handed out again in a later round has to be
    // zeroed anew and an undersized block can be noticed by a memory checker.
    std::memset(block, 0xAB, size);
    // Starts as non-null, so the null seen afterwards must have come from LocalFree.
    HLOCAL r = reinterpret_cast<HLOCAL>(1);
    std::thread([&] { r = LocalFree(block); }).join();
    EXPECT_EQ(r, nullptr);
  }
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  void* zero = LocalAlloc(LPTR, 0);
  // A request for zero bytes still yields a real pointer, which has to be freed.
  EXPECT_NE(zero, nullptr);
  LocalFree(zero);
}

TEST_F(Handles, CreateEventRefusesNames) {
  const char16_t name[] = u"x";
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, name), 0u);
}

// --- Fault injection -------------------------------------------------------

struct FaultCase {
  const char* name;
  unsigned skip;
  // How many calls fail once the skipped ones are over; 0 means without limit, as in the two
  // forever rows. With skip 1 and times 2, call 0 passes, calls 1 and 2 fail and the later ones
  // pass.
  unsigned times;
  std::vector<bool> expect;  // per call: fails?
};

class FaultTable : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { t::ClearFaults(); }
};

TEST_P(FaultTable, SkipAndTimes) {
  const FaultCase& c = GetParam();
  t::InjectFault(t::Service::LocalAlloc, ERROR_NOT_ENOUGH_MEMORY, c.skip, c.times);
  for (std::size_t i = 0; i < c.expect.size(); ++i) {
    SetLastError(0);
    void* p = LocalAlloc(LPTR, 4);
    if (c.expect[i]) {
      EXPECT_EQ(p, nullptr) << "call " << i;
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << "call " << i;
    } else {
      EXPECT_NE(p, nullptr) << "call " << i;
    }
    // Runs for failed calls too, since freeing null is allowed.
    LocalFree(p);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTable,
    ::testing::Values(FaultCase{"once", 0, 1, {true, false, false}},
                      FaultCase{"skip2_once", 2, 1, {false, false, true, false}},
                      FaultCase{"twice", 0, 2, {true, true, false}},
                      FaultCase{"skip1_twice", 1, 2, {false, true, true, false, false}},
                      FaultCase{"forever", 0, 0, {true, true, true, true, true}},
                      FaultCase{"skip3_forever", 3, 0, {false, false, false, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handles, FaultsPerServiceAndCleared) {
  t::InjectFault(t::Service::CreateEvent, ERROR_GEN_FAILURE, 0, 0);
  // The two wait faults are armed but not triggered before ClearFaults, so the wait that succeeds
  // further down shows that clearing removes pending faults.
  t::InjectFault(t::Service::WaitForSingleObject, ERROR_ACCESS_DENIED);
  t::InjectFault(t::Service::WaitForMultipleObjects, ERROR_BAD_COMMAND);
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, TRUE, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  void* p = LocalAlloc(LPTR, 1);  // another service is untouched
  EXPECT_NE(p, nullptr);
  LocalFree(p);
  t::ClearFaults();
  HANDLE h = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);  // cleared
  // Both are armed at once, yet each wait function fails once, with its own code, and then works
  // again: without skip and times a fault hits a single call.
  t::InjectFault(t::Service::WaitForSingleObject, ERROR_ACCESS_DENIED);
  t::InjectFault(t::Service::WaitForMultipleObjects, ERROR_BAD_COMMAND);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(1, &h, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  EXPECT_EQ(WaitForMultipleObjects(1, &h, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST_F(Handles, ShouldFailIsThreadSafe) {
  // Four threads make 4 * 500 = 2000 calls: 100 pass, 1000 fail and the last 900 pass. A count
  // lost between threads would change the total of 1000.
  t::InjectFault(t::Service::GetFileType, ERROR_GEN_FAILURE, 100, 1000);
  std::atomic<int> fails{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 500; ++k) {
        if (t::ShouldFail(t::Service::GetFileType)) {
          ++fails;
          // ShouldFail itself sets the injected code, on the thread that asked.
          EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(fails, 1000);
}

}  // namespace
