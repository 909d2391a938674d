// The read thread on its own, against the in-memory device: every failure
// it can meet, whether it asks for a hang-up, and that it then ends.
#include "serial/read_thread.h"

#include <gtest/gtest.h>

#include "platform/comm/comm.h"
#include "platform/win/sync.h"
#include "tests/serial/serial_test_util.h"

using namespace platform;
using platform::testing::ClearFaults;
using platform::testing::InjectFault;
using platform::testing::MemoryDevice;
using platform::testing::Service;
using serial::PM_HANGUP_REQUEST;
using serial::PM_MODEM_CHANGE;
using serial::PM_RX_DATA;
using serial::PM_RX_ERROR;
using serial::TReadThread;
using namespace serial_test;

namespace {

// A read thread wired to a memory device, a close event and a window.
class ReadHarness {
 public:
  // The device and the window are members with initialisers, so both exist before this body opens
  // the port by the device's name. The thread gets its handles here but does not run until a test
  // calls Resume, which leaves room to inject faults first.
  ReadHarness() {
    file = OpenPort(u"/mem/reader");
    // Manual reset and initially unset: once signalled it stays signalled, so the request to close
    // is not used up by a single wait.
    close_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // All-zero time-outs would wait for a full buffer.
    COMMTIMEOUTS t{20, 0, 0, 0, 0};
    // Only the interval is set. It starts counting at the first byte, so a read holding bytes
    // completes after a 20 ms gap, while a read on an idle line stays pending, which Armed depends
    // on.
    SetCommTimeouts(file, &t);
    thread = new TReadThread();
    thread->hCommFile = file;
    thread->hCloseEvent = close_event;
    thread->hComm32Window = window.hwnd();
  }
  // Faults go first so that one left unused cannot hit the shutdown. The close event then tells a
  // thread that is still running to end, and the thread is freed before the two handles it was
  // given are closed.
  ~ReadHarness() {
    ClearFaults();
    SetEvent(close_event);
    TThread::Free(thread);
    CloseHandle(close_event);
    CloseHandle(file);
    // Members are destroyed after this body, so the window still exists and can receive what is
    // left in the queue, freeing any data chunk among it.
    PumpMessages(0);
  }
  ReadHarness(const ReadHarness&) = delete;
  ReadHarness& operator=(const ReadHarness&) = delete;

  // Both requests are outstanding once the first read is pending.
  bool Armed() const { return WaitForPendingRead(*dev); }
  // Pumps while it waits, so notifications are delivered to the window in the meantime. Gives
  // false if the thread is still running when PumpUntil's default time is up.
  bool Ended() {
    return PumpUntil([this] { return thread->Finished(); });
  }
  // Replaces the constructor's time-outs. With a total of 30 and no interval, a read on an idle
  // line completes after 30 ms with zero bytes instead of staying pending.
  void SetTotalReadTimeout(DWORD ms) {
    COMMTIMEOUTS t{0, 0, ms, 0, 0};
    SetCommTimeouts(file, &t);
  }

  // Declared first, so it is created before the port is opened and its reference is released after
  // the window is gone.
  std::shared_ptr<MemoryDevice> dev = MemoryDevice::Create("/mem/reader");
  NotifyWindow window;
  HANDLE file = 0;
  HANDLE close_event = 0;
  TReadThread* thread = nullptr;
};

// One way for the thread to end. before_start runs while the thread has not yet been resumed,
// once_armed when its first read is pending.
struct ReadFailure {
  const char* name;
  std::function<void(ReadHarness&)> before_start;  // may be empty
  std::function<void(ReadHarness&)> once_armed;    // may be empty
  // False for the invalid-handle rows, the zero-byte read and the requested close, where the
  // thread has to end without asking for anything.
  bool hangup;
};

class ReadFailureTest : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailureTest, EndsTheThreadAskingForHangupAsListed) {
  ReadHarness h;
  ASSERT_NE(h.file, INVALID_HANDLE_VALUE);
  if (GetParam().before_start) GetParam().before_start(h);
  h.thread->Resume();
  // Rows without this step must end by themselves. Waiting for a pending read there could fail,
  // since a fault such as a failed event creation can end the thread before it reads.
  if (GetParam().once_armed) {
    ASSERT_TRUE(h.Armed());
    GetParam().once_armed(h);
  }
  ASSERT_TRUE(h.Ended());
  PumpMessages(0);  // whatever the thread posted is queued by now
  // An exact count, so a thread that asks for the hang-up twice fails as well.
  EXPECT_EQ(h.window.Count(PM_HANGUP_REQUEST), GetParam().hangup ? 1 : 0);
  // A chunk whose copy or post failed never arrives.
  EXPECT_EQ(h.window.Count(PM_RX_DATA), 0);
}

// skip selects a later call of the same service: the two event creation rows use 0 for the first
// CreateEvent and 1 for the second.
void Fail(Service s, DWORD error, unsigned skip = 0) {
  InjectFault(s, error, skip);
}
const auto kFeed = [](ReadHarness& h) { h.dev->Feed("abc", 3); };

// Most services appear twice, once failing with ERROR_INVALID_HANDLE and once with another error,
// because only the other error should lead to a hang-up request.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, ReadFailureTest,
    ::testing::Values(
        ReadFailure{"ReadEventCreation",
                    [](ReadHarness&) { Fail(Service::CreateEvent, ERROR_NOT_ENOUGH_MEMORY); },
                    {},
                    true},
        ReadFailure{"CommEventCreation",
                    [](ReadHarness&) { Fail(Service::CreateEvent, ERROR_NOT_ENOUGH_MEMORY, 1); },
                    {},
                    true},
        ReadFailure{"SetCommMask",
                    [](ReadHarness&) { Fail(Service::SetCommMask, ERROR_GEN_FAILURE); },
                    {},
                    true},
        ReadFailure{
            "ThreeWayWait",
            [](ReadHarness&) { Fail(Service::WaitForMultipleObjects, ERROR_INVALID_PARAMETER); },
            {},
            true},
        ReadFailure{"ReadFileInvalidHandle",
                    [](ReadHarness&) { Fail(Service::ReadFile, ERROR_INVALID_HANDLE); },
                    {},
                    false},
        ReadFailure{"ReadFileOther",
                    [](ReadHarness&) { Fail(Service::ReadFile, ERROR_GEN_FAILURE); },
                    {},
                    true},
        ReadFailure{"WaitCommEventInvalidHandle",
                    [](ReadHarness&) { Fail(Service::WaitCommEvent, ERROR_INVALID_HANDLE); },
                    {},
                    false},
        ReadFailure{"WaitCommEventOther",
                    [](ReadHarness&) { Fail(Service::WaitCommEvent, ERROR_GEN_FAILURE); },
                    {},
                    true},
        ReadFailure{"ReadResultInvalidHandle",
                    [](ReadHarness& h) {
                      // The time-out makes the idle read complete, so the failing
                      // GetOverlappedResult is the one for the read. The comm event rows inject
                      // the same fault but leave the read pending and raise EV_RING, so there it
                      // meets the event's result.
                      h.SetTotalReadTimeout(30);
                      Fail(Service::GetOverlappedResult, ERROR_INVALID_HANDLE);
                    },
                    {},
                    false},
        ReadFailure{"ReadResultOther",
                    [](ReadHarness& h) {
                      h.SetTotalReadTimeout(30);
                      Fail(Service::GetOverlappedResult, ERROR_GEN_FAILURE);
                    },
                    {},
                    true},
        ReadFailure{"ReadAbortedByPurge",
                    {},
                    [](ReadHarness& h) { PurgeComm(h.file, PURGE_RXABORT); },
                    true},
        ReadFailure{"CommEventResultInvalidHandle",
                    [](ReadHarness&) { Fail(Service::GetOverlappedResult, ERROR_INVALID_HANDLE); },
                    [](ReadHarness& h) { h.dev->RaiseEvents(EV_RING); }, false},
        ReadFailure{"CommEventResultOther",
                    [](ReadHarness&) { Fail(Service::GetOverlappedResult, ERROR_GEN_FAILURE); },
                    [](ReadHarness& h) { h.dev->RaiseEvents(EV_RING); }, true},
        ReadFailure{"ClearCommErrorInvalidHandle",
                    [](ReadHarness&) { Fail(Service::ClearCommError, ERROR_INVALID_HANDLE); },
                    [](ReadHarness& h) { h.dev->RaiseEvents(EV_ERR, CE_FRAME); }, false},
        ReadFailure{"ClearCommErrorOther",
                    [](ReadHarness&) { Fail(Service::ClearCommError, ERROR_GEN_FAILURE); },
                    [](ReadHarness& h) { h.dev->RaiseEvents(EV_ERR, CE_FRAME); }, true},
        ReadFailure{"ChunkCopyAllocation",
                    [](ReadHarness& h) {
                      // The fault and the bytes are both in place before the thread starts, so the
                      // first read already finds data and goes on to the failing copy.
                      Fail(Service::LocalAlloc, ERROR_NOT_ENOUGH_MEMORY);
                      kFeed(h);
                    },
                    {},
                    true},
        ReadFailure{"PostData",
                    [](ReadHarness& h) {
                      // The hang-up request is still expected to arrive, so a failed data post
                      // must not stop the thread from reporting it.
                      Fail(Service::PostMessage, ERROR_NOT_ENOUGH_MEMORY);
                      kFeed(h);
                    },
                    {},
                    true},
        ReadFailure{"PostError",
                    {},
                    [](ReadHarness& h) {
                      // Injected only once the read is pending and just before the event, so the
                      // post that fails is the one reporting the overrun.
                      Fail(Service::PostMessage, ERROR_NOT_ENOUGH_MEMORY);
                      h.dev->RaiseEvents(EV_ERR, CE_OVERRUN);
                    },
                    true},
        ReadFailure{"PostModemChange",
                    {},
                    [](ReadHarness& h) {
                      // EV_RING without EV_ERR leads to the modem notification, not the error one,
                      // so this covers the other post.
                      Fail(Service::PostMessage, ERROR_NOT_ENOUGH_MEMORY);
                      h.dev->RaiseEvents(EV_RING);
                    },
                    true},
        // Changing the mask under a pending wait completes it with no events.
        ReadFailure{"EmptyEventMask",
                    {},
                    [](ReadHarness& h) { SetCommMask(h.file, EV_RLSD | EV_ERR | EV_RING); },
                    true},
        ReadFailure{"ZeroByteRead", [](ReadHarness& h) { h.SetTotalReadTimeout(30); }, {}, false},
        ReadFailure{"CloseRequested", {}, [](ReadHarness& h) { SetEvent(h.close_event); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadThreadTest, BytesWaitingBeforeStartArePostedAndTheNextReadIssuedAtOnce) {
  ReadHarness h;
  h.dev->Feed("hello", 5);
  h.thread->Resume();
  ASSERT_TRUE(PumpUntil([&] { return h.window.Count(PM_RX_DATA) == 1; }));
  EXPECT_EQ(h.window.notes[0].bytes, (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  // The next read is pending without a wait in between.
  EXPECT_TRUE(WaitForPendingRead(*h.dev));
  // Longer than the 20 ms interval, so a second read that wrongly completed without bytes would
  // show up as a third call or as a finished thread.
  PumpFor(50);
  // The first read returned the five bytes and the second is the pending one.
  EXPECT_EQ(CountCalls(*h.dev, "ReadFile"), 2);
  EXPECT_FALSE(h.thread->Finished());
}

TEST(ReadThreadTest, ErrorAndRingGiveTheErrorWordThenModemFourAndRearm) {
  ReadHarness h;
  h.thread->Resume();
  ASSERT_TRUE(h.Armed());
  // Both events arrive in one completion. The two error flags must come as a single combined mask,
  // and the error must be posted ahead of the modem change.
  h.dev->RaiseEvents(EV_ERR | EV_RING, CE_FRAME | CE_OVERRUN);
  // Waiting for two notes also guards the indexing below.
  ASSERT_TRUE(PumpUntil([&] { return h.window.notes.size() >= 2; }));
  EXPECT_EQ(h.window.notes[0].msg, PM_RX_ERROR);
  EXPECT_EQ(h.window.notes[0].lparam, static_cast<LPARAM>(CE_FRAME | CE_OVERRUN));
  EXPECT_EQ(h.window.notes[1].msg, PM_MODEM_CHANGE);
  EXPECT_EQ(h.window.notes[1].lparam, 4);
  // Re-armed: the next event is reported as well.
  ASSERT_TRUE(WaitForCall(*h.dev, "WaitCommEvent", 2));
  // Raised only after the second WaitCommEvent was logged, so it tests the renewed wait and not
  // the first one.
  h.dev->RaiseEvents(EV_RLSD);
  ASSERT_TRUE(PumpUntil([&] { return h.window.notes.size() >= 3; }));
  // Ring was reported as 4 and this event as 8, so they are separate bits, and the earlier ring is
  // not carried over into this value.
  EXPECT_EQ(h.window.notes[2].lparam, 8);
  // Line errors and modem changes are ordinary traffic and must not end the connection.
  EXPECT_EQ(h.window.Count(PM_HANGUP_REQUEST), 0);
}

}  // namespace
