/*
 * Drives an in-memory serial device through the Win32 comm calls and checks both ends of it. The
 * fixture creates a MemoryDevice under a name and opens it by that name; a test then plays the far
 * side through dev, feeding bytes, raising events or holding writes, and the program through h.
 * Overlapped calls carry a Request, and Collect turns its outcome into one number. A test that
 * closes h must reopen it or mark it invalid, because TearDown closes whatever h holds.
 */
#include "platform/testing/memory_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/testing/faults.h"
#include "tests/platform/comm_test_util.h"

namespace {

using namespace commtest;
using platform::testing::MemoryDevice;

class MemoryPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device must exist before the open, since its name can be opened only while the device
    // lives.
    dev = MemoryDevice::Create("/mem/port");
    h = OpenPort("/mem/port");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // Faults are set through free functions and not on the device, so one left unused has to be
    // cleared before it can reach the next test.
    platform::testing::ClearFaults();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // The read's outcome once its event is set, or -1 when it never is.
  long Collect(Request& r, DWORD ms = 5000) {
    if (!r.Signalled(ms)) return -1;
    DWORD n = 0;
    // The event is already set, so there is no need to wait here. Errors come back negated to keep
    // them apart from byte counts: ERROR_OPERATION_ABORTED, 995, gives -995.
    if (!GetOverlappedResult(h, &r.ov, &n, FALSE)) return -static_cast<long>(GetLastError());
    return n;
  }

  // Holding this pointer keeps the name registered for the whole test.
  std::shared_ptr<MemoryDevice> dev;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(MemoryPort, OpensExclusivelyAndAgainAfterClose) {
  EXPECT_TRUE(dev->IsOpen());
  EXPECT_EQ(GetFileType(h), FILE_TYPE_CHAR);
  EXPECT_EQ(OpenPort("/mem/port"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_FALSE(dev->IsOpen());
  // Stored back in h so that TearDown closes the new handle and not the one closed above.
  h = OpenPort("/mem/port");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
}

TEST_F(MemoryPort, RecordsWhatWasAppliedInOrder) {
  DCB dcb{};
  dcb.BaudRate = 19200;
  dcb.ByteSize = 5;
  dcb.Parity = MARKPARITY;
  // The fields are read interval, read multiplier, read constant, write multiplier and write
  // constant, so the 4 checked below is the write constant.
  COMMTIMEOUTS t{100, 1, 2, 3, 4};
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  ASSERT_TRUE(SetCommState(h, &dcb));
  ASSERT_TRUE(SetCommMask(h, EV_RLSD | EV_ERR));
  EXPECT_EQ(dev->State().BaudRate, 19200u);
  EXPECT_EQ(dev->State().ByteSize, 5);
  EXPECT_EQ(dev->State().Parity, MARKPARITY);
  EXPECT_EQ(dev->Timeouts().WriteTotalTimeoutConstant, 4u);
  EXPECT_EQ(dev->EventMask(), EV_RLSD | EV_ERR);
  auto calls = dev->Calls();
  // Exactly the four set-up calls: neither the open in SetUp nor the getters used above leave a
  // record.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].service, "PurgeComm");
  EXPECT_EQ(calls[0].arg, PURGE_RXCLEAR | PURGE_TXCLEAR);
  EXPECT_EQ(calls[1].service, "SetCommTimeouts");
  EXPECT_EQ(calls[2].service, "SetCommState");
  EXPECT_EQ(calls[2].arg, 19200u);
  EXPECT_EQ(calls[3].service, "SetCommMask");
  dev->ClearCalls();
  CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
  ASSERT_EQ(dev->Calls().size(), 1u);
  EXPECT_EQ(dev->Calls()[0].service, "CloseHandle");
}

TEST_F(MemoryPort, ReadEndsAfterTheQuietInterval) {
  COMMTIMEOUTS t = ReadTimeouts(50, 0, 0);
  SetCommTimeouts(h, &t);
  Request r;
  char buf[64];
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(GetOverlappedResult(h, &r.ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  // Both feeds land in the one pending read. It ends with 5 of the 64 bytes asked for, once no
  // more arrive within the interval.
  dev->Feed("abc", 3);
  dev->Feed("de", 2);
  EXPECT_EQ(Collect(r), 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
}

TEST_F(MemoryPort, FullBufferCompletesAtOnceAndNullsCanBeDropped) {
  DCB dcb{};
  dcb.fNull = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // The length is given because the text holds null bytes. With those dropped, a, b and c fill the
  // three-byte buffer, and since they are there before the read, it never goes pending.
  dev->Feed("a\0b\0cd", 6);
  Request r;
  char buf[3];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_TRUE(r.Signalled(0));  // set on immediate completion too
}

TEST_F(MemoryPort, PortEventsAndLineErrors) {
  ASSERT_TRUE(SetCommMask(h, EV_RLSD | EV_ERR | EV_RING));
  Request r;
  DWORD mask = 0;
  ASSERT_FALSE(WaitCommEvent(h, &mask, &r.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // EV_CTS is not in the mask set above, so the wait reports only the other two events.
  dev->RaiseEvents(EV_ERR | EV_RING | EV_CTS, CE_FRAME | CE_OVERRUN);
  ASSERT_EQ(Collect(r), 0);
  EXPECT_EQ(mask, EV_ERR | EV_RING);
  DWORD errors = 0;
  // Reading the line errors also clears them, which is why the second call finds 0.
  ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, CE_FRAME | CE_OVERRUN);
  ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, 0u);

  // Raised while no wait is pending: the next wait completes at once.
  dev->RaiseEvents(EV_RLSD);
  EXPECT_TRUE(WaitCommEvent(h, &mask, &r.ov));
  EXPECT_EQ(mask, EV_RLSD);

  // Changing the mask completes a pending wait with nothing.
  ASSERT_FALSE(WaitCommEvent(h, &mask, &r.ov));
  ASSERT_TRUE(SetCommMask(h, EV_RING));
  ASSERT_EQ(Collect(r), 0);
  EXPECT_EQ(mask, 0u);
}

TEST_F(MemoryPort, ModemStatusBreakAndFileType) {
  dev->SetModemStatus(MS_CTS_ON | MS_RLSD_ON);
  DWORD ms = 0;
  ASSERT_TRUE(GetCommModemStatus(h, &ms));
  EXPECT_EQ(ms, MS_CTS_ON | MS_RLSD_ON);
  dev->SetHasModemLines(false);
  ms = 0xFFFF;
  EXPECT_FALSE(GetCommModemStatus(h, &ms));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(ms, 0xFFFFu);  // nothing made up

  ASSERT_TRUE(SetCommBreak(h));
  EXPECT_TRUE(dev->BreakOn());
  ASSERT_TRUE(ClearCommBreak(h));
  EXPECT_FALSE(dev->BreakOn());
  // Left on deliberately, so that the close has a break to end.
  ASSERT_TRUE(SetCommBreak(h));
  CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(dev->BreakOn());  // a closed port leaves no break behind

  dev->SetFileType(FILE_TYPE_DISK);
  h = OpenPort("/mem/port");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
}

TEST_F(MemoryPort, HeldShortAndTimedWrites) {
  Request r;
  DWORD n = 0;
  dev->HoldWrites(true);
  ASSERT_FALSE(WriteFile(h, "hello", 5, &n, &r.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Held means pending with no result: the event must stay unset until the hold is lifted.
  EXPECT_FALSE(r.Signalled(50));
  dev->HoldWrites(false);
  EXPECT_EQ(Collect(r), 5);
  EXPECT_EQ(dev->TakeWritten(), (std::vector<BYTE>{'h', 'e', 'l', 'l', 'o'}));

  // A limited write still succeeds and reports the 2 bytes it took out of 3, so callers have to
  // look at the count.
  dev->SetWriteLimit(2);
  ASSERT_TRUE(WriteFile(h, "xyz", 3, &n, &r.ov));
  EXPECT_EQ(n, 2u);
  dev->SetWriteLimit(0);

  // Only the write constant is set, which bounds a held write to 30 ms in total.
  COMMTIMEOUTS t{0, 0, 0, 0, 30};
  SetCommTimeouts(h, &t);
  dev->HoldWrites(true);
  ASSERT_FALSE(WriteFile(h, "abc", 3, &n, &r.ov));
  EXPECT_EQ(Collect(r), 0);  // the bound ends it short, successfully
  // 5 from hello, 2 from the limited write and 0 from the timed one. TakeWritten emptied the bytes
  // earlier but did not reset this count.
  EXPECT_EQ(dev->WrittenCount(), 7u);
}

TEST_F(MemoryPort, VanishFailsPendingAndLaterIo) {
  Request r;
  char buf[8];
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  dev->Vanish();
  EXPECT_EQ(Collect(r), -static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(WriteFile(h, "a", 1, &n, &r.ov));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  CloseHandle(h);
  // The device object still exists, but its name cannot be opened until Reappear, as with an
  // unplugged adapter.
  h = OpenPort("/mem/port");
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  dev->Reappear();
  h = OpenPort("/mem/port");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
}

TEST_F(MemoryPort, InjectedFaultsAndPurgeAbort) {
  Request r;
  char buf[8];
  DWORD n = 0;
  // The fault is used up by one ReadFile: the first read fails at once and the second goes pending
  // as usual.
  platform::testing::InjectFault(platform::testing::Service::ReadFile, ERROR_GEN_FAILURE);
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // PURGE_RXABORT is what ends the pending read, and its owner sees an aborted operation instead
  // of a short read.
  ASSERT_TRUE(PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR));
  EXPECT_EQ(Collect(r), -static_cast<long>(ERROR_OPERATION_ABORTED));
}

TEST(MemoryDeviceRegistry, NameGoesAwayWithTheDevice) {
  { auto dev = MemoryDevice::Create("COM77"); }
  EXPECT_EQ(OpenPort("COM77"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The earlier device has been destroyed at its closing brace, so the same name is free to be
  // used again.
  auto dev = MemoryDevice::Create("COM77");
  HANDLE h = OpenPort("COM77");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

}  // namespace
