// PumpMessages takes a turn's messages out of the queue together: what it holds
// must still arrive in order, once, and go to the drop handler when its window
// goes away meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "tests/support/wait_until.h"

using namespace platform;

namespace {

class Drain : public ::testing::Test {
 protected:
  void TearDown() override {
    SetMessageWakeup({});
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
};

// A method that runs a drain of its own (as a modal box's event loop does)
// gets the messages the outer drain still holds before any posted later.
TEST_F(Drain, NestedDrainDeliversWhatTheOuterOneHeldFirst) {
  std::vector<WPARAM> got;
  HWND hwnd = 0;
  unsigned nested = 0;
  hwnd = AllocateHWnd([&](TMessage& m) {
    got.push_back(m.WParam);
    if (m.WParam == 2) {
      PostMessageW(hwnd, WM_USER, 100, 0);  // after everything already queued
      nested = PumpMessages(0);
    }
  });
  for (WPARAM i = 1; i <= 6; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER, i, 0));
  EXPECT_EQ(PumpMessages(0), 2u);  // 1 and 2; the nested one took the rest
  EXPECT_EQ(nested, 5u);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3, 4, 5, 6, 100}));
  EXPECT_EQ(PumpMessages(0), 0u);
  DeallocateHWnd(hwnd);
}

// A drain that stops early (budget or exception) puts back what it holds in
// its place among the thread messages, which it never takes.
TEST_F(Drain, WhatIsPutBackKeepsItsPlaceAmongThreadMessages) {
  for (const bool by_exception : {false, true}) {
    SCOPED_TRACE(by_exception ? "exception" : "budget");
    std::vector<WPARAM> got;
    HWND hwnd = AllocateHWnd([&](TMessage& m) {
      got.push_back(m.WParam);
      if (by_exception) throw std::runtime_error("handler failed");
    });
    MSG m;
    PeekMessageW(&m, 0, 0, 0, PM_REMOVE);
    const DWORD me = GetCurrentThreadId();
    // Window messages 1 to 200 with a thread message after every 30th: more
    // than one batch, thread messages inside and between batches.
    std::vector<std::pair<HWND, WPARAM>> posted;
    for (WPARAM i = 1; i <= 200; ++i) {
      ASSERT_TRUE(PostMessageW(hwnd, WM_USER, i, 0));
      posted.emplace_back(hwnd, i);
      if (i % 30 == 0) {
        ASSERT_TRUE(PostThreadMessageW(me, WM_USER, 1000 + i, 0));
        posted.emplace_back(0, 1000 + i);
      }
    }
    if (by_exception) {
      EXPECT_THROW(PumpMessages(0), std::runtime_error);
    } else {
      EXPECT_EQ(PumpMessages(0, 0), 1u);
    }
    EXPECT_EQ(got, std::vector<WPARAM>{1});
    std::vector<std::pair<HWND, WPARAM>> left;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) left.emplace_back(m.hwnd, m.wParam);
    posted.erase(posted.begin());
    EXPECT_EQ(left, posted);
    DeallocateHWnd(hwnd);
  }
}

// A port closed by a handler mid-turn: the other window's messages the drain
// holds are dropped, each once and with its block, and the rest go on in order.
TEST_F(Drain, WindowDestroyedMidTurnHasItsHeldMessagesDropped) {
  std::vector<WPARAM> dropped;
  std::vector<WPARAM> got_a, got_b;
  HWND a = AllocateHWnd(
      [&](TMessage& m) {
        got_a.push_back(m.WParam);
        LocalFree(reinterpret_cast<HLOCAL>(m.LParam));
      },
                        [&](const MSG& m) {
                          dropped.push_back(m.wParam);
                          LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
                        });
  HWND b = AllocateHWnd([&](TMessage& m) {
    got_b.push_back(m.WParam);
    if (m.WParam == 2) DeallocateHWnd(a);
  });
  for (WPARAM i = 1; i <= 4; ++i) {
    ASSERT_TRUE(PostMessageW(a, WM_USER, i, reinterpret_cast<LPARAM>(LocalAlloc(LPTR, 8))));
    ASSERT_TRUE(PostMessageW(b, WM_USER, i, 0));
  }
  // a1 b1 a2 b2 | a3 b3 a4 b4: a's last two were in hand when b2 closed a.
  EXPECT_EQ(PumpMessages(0), 6u);
  EXPECT_EQ(got_a, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(got_b, (std::vector<WPARAM>{1, 2, 3, 4}));
  EXPECT_EQ(dropped, (std::vector<WPARAM>{3, 4}));
  DeallocateHWnd(b);
}

// Received data still held by a drain counts in the backlog until delivered,
// so the engine's hold on reads keeps working however much one turn takes.
TEST_F(Drain, HeldDataCountsInTheBacklogUntilDelivered) {
  std::vector<std::size_t> backlog_seen;
  HWND hwnd = AllocateHWnd([&](TMessage&) { backlog_seen.push_back(QueuedReceivedBytes()); });
  for (WPARAM n : {100, 200, 300}) ASSERT_TRUE(PostMessageW(hwnd, kReceivedDataMessage, n, 0));
  EXPECT_EQ(QueuedReceivedBytes(), 600u);
  EXPECT_EQ(PumpMessages(0), 3u);
  EXPECT_EQ(backlog_seen, (std::vector<std::size_t>{600, 500, 300}));
  EXPECT_EQ(QueuedReceivedBytes(), 0u);
  DeallocateHWnd(hwnd);
}

// Posts `count` numbered blocks as received data, of sizes that fill the
// backlog past its bound now and then.
void PostNumbered(HWND hwnd, unsigned count, std::atomic<unsigned>& posted) {
  for (unsigned i = 0; i < count; ++i) {
    auto* block = static_cast<unsigned*>(LocalAlloc(LPTR, sizeof(unsigned)));
    *block = i;
    const WPARAM size = i % 7 == 0 ? kReceiveBacklogBound / 4 : 64;
    if (!PostMessageW(hwnd, kReceivedDataMessage, size, reinterpret_cast<LPARAM>(block))) {
      LocalFree(block);
      return;
    }
    posted.store(i + 1);
  }
}

// Another thread posts while the owner drains in short turns, as the read
// thread and the window do: everything arrives once, in order, and the
// backlog comes back to nothing.
TEST_F(Drain, ConcurrentPostsArriveOnceInOrderAcrossShortTurns) {
  constexpr unsigned kCount = 20000;
  std::vector<unsigned> got;
  got.reserve(kCount);
  HWND hwnd = AllocateHWnd(
      [&](TMessage& m) {
        auto* block = reinterpret_cast<unsigned*>(m.LParam);
        got.push_back(*block);
        LocalFree(block);
      },
      [](const MSG& m) { LocalFree(reinterpret_cast<HLOCAL>(m.lParam)); });
  std::atomic<int> wakes{0};
  SetMessageWakeup([&] { wakes.fetch_add(1); });
  std::atomic<unsigned> posted{0};
  std::thread poster([&] { PostNumbered(hwnd, kCount, posted); });
  const bool all = test_support::WaitUntil([&] { return got.size() == kCount; },
                                           test_support::kStateDeadline,
                                           [] { PumpMessages(50, 1); });
  poster.join();
  ASSERT_TRUE(all) << got.size() << " of " << posted.load() << " posted";
  EXPECT_EQ(posted.load(), kCount);
  for (unsigned i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i);
  EXPECT_EQ(QueuedReceivedBytes(), 0u);
  EXPECT_GT(wakes.load(), 0);
  DeallocateHWnd(hwnd);
}

}  // namespace
