// Received data queued for a thread, and the port reads that wait for it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/memory_device.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "tests/platform/comm_test_util.h"

namespace {

using namespace commtest;
using platform::testing::MemoryDevice;

// Puts an in-memory port and a window on the test's own thread, so a test can post chunk notices
// to fill that thread's count of received bytes and see whether a read on the port completes or
// waits. The window's handler just counts what reaches it.
class Backlog : public ::testing::Test {
 protected:
  void SetUp() override {
    hwnd = AllocateHWnd([this](TMessage&) { ++delivered; });
    dev = MemoryDevice::Create("/mem/backlog");
    h = OpenPort("/mem/backlog");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeallocateHWnd(hwnd);
    // The tests share one thread and so one queue; a message left here would be seen by the next
    // test.
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
  // A chunk notice as the read thread posts it; no buffer is needed here.
  void PostChunk(std::size_t bytes) {
    ASSERT_TRUE(PostMessageW(hwnd, kReceivedDataMessage, bytes, 0));
  }
  // Gives the byte count on success, -1 on timeout and otherwise the error negated, so an aborted
  // read shows as -995.
  long Collect(Request& r, DWORD ms = 10000) {
    if (!r.Signalled(ms)) return -1;
    DWORD n = 0;
    if (!GetOverlappedResult(h, &r.ov, &n, FALSE)) return -static_cast<long>(GetLastError());
    return n;
  }
  // Issues a read of 4 bytes while 4 are waiting; true when it completed at once.
  bool ReadWaitingBytes(Request& r) {
    // Fed before the read, so missing data can't be why it stays pending.
    dev->Feed("abcd", 4);
    DWORD n = 0;
    if (ReadFile(h, buf, sizeof buf, &n, &r.ov)) return true;
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    return false;
  }

  HWND hwnd = 0;
  int delivered = 0;
  std::shared_ptr<MemoryDevice> dev;
  HANDLE h = INVALID_HANDLE_VALUE;
  char buf[4] = {};
};

TEST_F(Backlog, CountsReceivedBytesUntilDeliveredRemovedOrDropped) {
  std::thread poster([&] { PostChunk(100); });  // counted for the window's thread
  poster.join();
  PostChunk(200);
  // Neither this message nor the windowless one below counts, so the total is 100 + 200.
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 2, 5000, 0));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kReceivedDataMessage, 7000, 0));
  EXPECT_EQ(QueuedReceivedBytes(), 300u);
  EXPECT_EQ(PumpMessages(0, 0), 1u);
  EXPECT_EQ(QueuedReceivedBytes(), 200u);
  // Takes the 200 chunk and the 5000 message; the thread message stays queued, ahead of the next
  // chunk.
  EXPECT_EQ(PumpMessages(0), 2u);
  EXPECT_EQ(QueuedReceivedBytes(), 0u);

  PostChunk(50);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, 0, 0, 0, PM_REMOVE));  // the thread message
  EXPECT_EQ(QueuedReceivedBytes(), 50u);
  ASSERT_TRUE(PeekMessageW(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(QueuedReceivedBytes(), 0u);

  PostChunk(60);
  DeallocateHWnd(hwnd);
  EXPECT_EQ(QueuedReceivedBytes(), 0u);
  // The 100, 200 and 5000 messages; the 50 was peeked and the 60 went with its window.
  EXPECT_EQ(delivered, 3);
}

TEST_F(Backlog, AReadWaitsWhileTheQueueItFeedsIsFullAndGoesOnOnceItDrains) {
  PostChunk(kReceiveBacklogBound - 1);
  Request below;
  ASSERT_TRUE(ReadWaitingBytes(below));

  // Reaches the bound exactly, which is enough to hold a read.
  PostChunk(1);
  Request held;
  ASSERT_FALSE(ReadWaitingBytes(held));
  EXPECT_FALSE(held.Signalled(100));
  EXPECT_EQ(PumpMessages(0, 0), 1u);  // the backlog falls below the bound
  EXPECT_EQ(Collect(held), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST_F(Backlog, PurgeAndCancelEndAHeldReadAtOnce) {
  // Nothing is pumped in this test, so the backlog stays full for both rounds and the abort has to
  // end the read.
  PostChunk(kReceiveBacklogBound);
  for (bool purge : {true, false}) {
    Request held;
    ASSERT_FALSE(ReadWaitingBytes(held));
    if (purge) {
      ASSERT_TRUE(PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR));
    } else {
      ASSERT_TRUE(CancelIoEx(h, &held.ov));
    }
    EXPECT_EQ(Collect(held), -static_cast<long>(ERROR_OPERATION_ABORTED)) << purge;
  }
}

}  // namespace
