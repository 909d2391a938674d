// The write thread on its own, against the in-memory device: every failure
// it can meet, whether it asks for a hang-up, that it ends, and what becomes
// of the copy it holds (a leak shows under the address sanitizer).
#include "serial/write_thread.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/comm/comm.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "tests/serial/serial_test_util.h"

using namespace platform;
using platform::testing::ClearFaults;
using platform::testing::InjectFault;
using platform::testing::MemoryDevice;
using platform::testing::Service;
using serial::PM_HANGUP_REQUEST;
using serial::PM_TX_EMPTY;
using serial::PM_TX_WRITE;
using serial::TWriteThread;
using namespace serial_test;

namespace {

// Wires one write thread to an in-memory port, a close event, a window that counts its notices and
// the `empty` flag. The thread's fields are filled in before Resume, so a test can set a fault in
// between and reach the thread's very first calls.
class WriteHarness {
 public:
  WriteHarness() {
    file = OpenPort(u"/mem/writer");
    // Manual reset, unsignalled: once set it stays set, however many waits or tests look at it.
    close_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread = new TWriteThread();
    thread->hCommFile = file;
    thread->hCloseEvent = close_event;
    thread->hComm32Window = window.hwnd();
    thread->pFSendDataEmpty = &empty;
  }
  ~WriteHarness() {
    // The order matters: faults go first so that none hits the cleanup, then held writes are let
    // go and the close event set so that the thread can end. The thread is freed before the
    // handles it uses are closed, and the last pump takes what it still posted to the window.
    ClearFaults();
    dev->HoldWrites(false);
    SetEvent(close_event);
    TThread::Free(thread);
    CloseHandle(close_event);
    CloseHandle(file);
    PumpMessages(0);
  }
  WriteHarness(const WriteHarness&) = delete;
  WriteHarness& operator=(const WriteHarness&) = delete;

  // Posts a copy the way WriteCommData does.
  bool Post(const char* text) {
    const std::size_t n = std::strlen(text);
    // LPTR zeroes the block, so the extra byte is a terminator that is never counted: "held"
    // allocates 5 bytes and posts a length of 4.
    void* copy = LocalAlloc(LPTR, n + 1);
    std::memcpy(copy, text, n);
    // Cleared before the post; clearing it afterwards could overwrite a true that the thread had
    // already stored.
    empty = false;
    if (PostThreadMessageW(thread->ThreadID(), PM_TX_WRITE, n, reinterpret_cast<LPARAM>(copy)))
      return true;
    // A failed post leaves the copy with us; after a successful one it is the thread's to free.
    LocalFree(copy);
    return false;
  }
  // Posting to a thread fails until it has a message queue, so tests that post wait for the queue
  // here first.
  bool Started() {
    thread->Resume();
    return thread->WaitForQueue(20000);
  }
  bool Ended() {
    return PumpUntil([this] { return thread->Finished(); });
  }

  // Member initialisers run before the constructor body, so the device exists by the time its port
  // is opened.
  std::shared_ptr<MemoryDevice> dev = MemoryDevice::Create("/mem/writer");
  NotifyWindow window;
  HANDLE file = 0;
  HANDLE close_event = 0;
  // Atomic because the thread writes it while the test reads it. It starts true, so rows that post
  // nothing also meet the final check.
  std::atomic<bool> empty{true};
  TWriteThread* thread = nullptr;
};

// One row of the failure table: where the fault is set, and whether a hang-up request must follow.
// Faults for the thread's first steps belong in before_start, those for a later write in
// once_started.
struct WriteFailure {
  const char* name;
  std::function<void(WriteHarness&)> before_start;  // may be empty
  // Given a started thread whose queue exists; empty: nothing is posted.
  std::function<void(WriteHarness&)> once_started;
  bool hangup;
  // Where two paths end alike: true when the listed one was taken.
  std::function<bool(WriteHarness&)> took_path = {};
};

class WriteFailureTest : public ::testing::TestWithParam<WriteFailure> {};

// Runs one row: set the fault, let the thread run into it, wait for its end, then compare what it
// left behind. Besides the hang-up count, each row must leave nothing written and the flag true.
TEST_P(WriteFailureTest, EndsTheThreadAskingForHangupAsListed) {
  WriteHarness h;
  ASSERT_NE(h.file, INVALID_HANDLE_VALUE);
  if (GetParam().before_start) GetParam().before_start(h);
  h.thread->Resume();
  if (GetParam().once_started) {
    ASSERT_TRUE(h.thread->WaitForQueue(20000));
    GetParam().once_started(h);
  }
  ASSERT_TRUE(h.Ended());
  PumpMessages(0);  // whatever the thread posted is queued by now
  EXPECT_EQ(h.window.Count(PM_HANGUP_REQUEST), GetParam().hangup ? 1 : 0);
  EXPECT_EQ(h.dev->WrittenCount(), 0u);
  // Post stored false, so in the rows that post, true here means the thread set the flag back
  // although the write failed.
  EXPECT_TRUE(h.empty.load());
  if (GetParam().took_path) {
    EXPECT_TRUE(GetParam().took_path(h));
  }
}

void Fail(Service s, DWORD error) {
  InjectFault(s, error);
}

// A write that the device keeps pending until the test lets it go.
void PostHeld(WriteHarness& h) {
  // Held before the post, otherwise the write could complete at once. Waiting for it afterwards
  // makes sure that the caller's next step meets a write already under way.
  h.dev->HoldWrites(true);
  ASSERT_TRUE(h.Post("held"));
  ASSERT_TRUE(WaitForHeldWrite(*h.dev));
}

// The completion query met its injected fault: a later query of a record the
// port never saw gets the plain answer, not the fault.
bool ResultFaultSpent(WriteHarness& h) {
  OVERLAPPED unknown{};
  DWORD count = 0;
  // Neither row that uses this injects ERROR_INVALID_PARAMETER, so that error can't be the fault
  // still waiting to be met.
  return !GetOverlappedResult(h.file, &unknown, &count, FALSE) &&
         GetLastError() == ERROR_INVALID_PARAMETER;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, WriteFailureTest,
    ::testing::Values(
        WriteFailure{"RequestEventCreation",
                     [](WriteHarness&) { Fail(Service::CreateEvent, ERROR_NOT_ENOUGH_MEMORY); },
                     {},
                     true},
        WriteFailure{"PostEmptyNotice",
                     [](WriteHarness&) { Fail(Service::PostMessage, ERROR_NOT_ENOUGH_MEMORY); },
                     {},
                     true},
        WriteFailure{"MessageWait",
                     [](WriteHarness&) {
                       Fail(Service::MsgWaitForMultipleObjects, ERROR_INVALID_PARAMETER);
                     },
                     {},
                     true},
        // The close test's failed call counts as a close request.
        WriteFailure{"CloseJustAfterTakingAMessage",
                     {},
                     [](WriteHarness& h) {
                       // Set before the post, since the thread may take the message as soon as it
                       // is queued.
                       Fail(Service::WaitForSingleObject, ERROR_INVALID_HANDLE);
                       ASSERT_TRUE(h.Post("never"));
                     },
                     false},
        WriteFailure{"WriteFileInvalidHandle",
                     {},
                     [](WriteHarness& h) {
                       // An invalid handle ends the thread quietly, while ERROR_GEN_FAILURE from
                       // the same call, in the next row, must ask for a hang-up. The two
                       // WriteResult rows split the same way.
                       Fail(Service::WriteFile, ERROR_INVALID_HANDLE);
                       ASSERT_TRUE(h.Post("lost"));
                     },
                     false},
        WriteFailure{"WriteFileOther",
                     {},
                     [](WriteHarness& h) {
                       Fail(Service::WriteFile, ERROR_GEN_FAILURE);
                       ASSERT_TRUE(h.Post("lost"));
                     },
                     true},
        WriteFailure{"WriteWait",
                     {},
                     [](WriteHarness& h) {
                       Fail(Service::WaitForMultipleObjects, ERROR_INVALID_PARAMETER);
                       PostHeld(h);
                     },
                     true},
        WriteFailure{"CloseWhileWriteOutstanding",
                     {},
                     [](WriteHarness& h) {
                       PostHeld(h);
                       // Set only once the write is pending, so the close reaches the thread
                       // during its wait for the write and not between messages.
                       SetEvent(h.close_event);
                     },
                     false},
        WriteFailure{"WriteResultInvalidHandle",
                     {},
                     [](WriteHarness& h) {
                       Fail(Service::GetOverlappedResult, ERROR_INVALID_HANDLE);
                       PostHeld(h);
                       // Losing the device ends the held write and brings the thread to the result
                       // query, where the fault is waiting. Ending by another route could look the
                       // same from outside, hence the took_path check.
                       h.dev->Vanish();
                     },
                     false,
                     ResultFaultSpent},
        WriteFailure{"WriteResultOther",
                     {},
                     [](WriteHarness& h) {
                       Fail(Service::GetOverlappedResult, ERROR_GEN_FAILURE);
                       PostHeld(h);
                       h.dev->Vanish();
                     },
                     true,
                     ResultFaultSpent}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteThreadTest, CopiesStillQueuedAtTheEndAreReleased) {
  WriteHarness h;
  ASSERT_TRUE(h.Started());
  PostHeld(h);
  // The thread is busy with the held write, so these five copies are still in its queue when the
  // close comes.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(h.Post("queued"));
  SetEvent(h.close_event);
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(h.dev->WrittenCount(), 0u);
  EXPECT_EQ(h.window.Count(PM_HANGUP_REQUEST), 0);
  // The queue is gone with the thread.
  void* copy = LocalAlloc(LPTR, 2);
  EXPECT_FALSE(
      PostThreadMessageW(h.thread->ThreadID(), PM_TX_WRITE, 1, reinterpret_cast<LPARAM>(copy)));
  LocalFree(copy);
}

TEST(WriteThreadTest, OtherThreadMessagesAreIgnoredAndOweNoNotice) {
  WriteHarness h;
  ASSERT_TRUE(h.Started());
  // The thread sends one notice at its start without any write. Waiting for it gives a settled
  // count of 1 to compare with.
  ASSERT_TRUE(PumpUntil([&] { return h.window.Count(PM_TX_EMPTY) == 1; }));
  ASSERT_TRUE(PostThreadMessageW(h.thread->ThreadID(), 0x0402, 7, 0));
  // A notice that must not come can't be waited for, so messages are pumped for a fixed span
  // before the count is checked.
  PumpFor(100);
  EXPECT_EQ(h.window.Count(PM_TX_EMPTY), 1);
  EXPECT_FALSE(h.thread->Finished());
  // A real write then takes the count from 1 to 2, which shows that the ignored message neither
  // stopped the thread nor left a late notice.
  ASSERT_TRUE(h.Post("x"));
  ASSERT_TRUE(PumpUntil([&] { return h.window.Count(PM_TX_EMPTY) == 2; }));
  EXPECT_EQ(h.dev->TakeWritten(), (std::vector<BYTE>{'x'}));
}

}  // namespace
