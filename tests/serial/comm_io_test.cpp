// The open component against the in-memory device: port events, the write
// path, the empty flag and notice, and the fate of received copies.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "tests/serial/serial_test_util.h"

using platform::BYTE;
using platform::testing::InjectFault;
using platform::testing::MemoryDevice;
using platform::testing::Service;
using namespace serial;
using namespace serial_test;

namespace {

// Drives one TComm through an in-memory device and checks both ends: what the component tells its
// user, collected by the Recorder, and which calls and bytes reached the device. Notifications
// arrive while the test thread pumps messages, so the tests use PumpUntil for what has to come and
// pump a while longer for what must not. The device can hold writes, shorten them or fail a call,
// which fixes the moment at which a close or another post meets the writer.
class CommIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comm.SetCommName(u"/mem/io");
    rec.Attach(comm);
  }
  void TearDown() override {
    // The order matters: a leftover fault or held write must not meet the close, and the last pump
    // hands out what is still queued while rec, which the handlers write to, is alive.
    platform::testing::ClearFaults();
    dev->HoldWrites(false);
    comm.StopComm();
    platform::PumpMessages(0);
  }
  // Opens and waits for the notice that follows every opening.
  void Open() {
    comm.StartComm();
    // rec is not reset between openings, so waiting for exactly 1 suits one Open per test; the
    // notice after the first finished write is then number 2. A failed ASSERT here leaves only
    // Open, not the calling test.
    ASSERT_TRUE(PumpUntil([&] { return rec.empties == 1; }));
    ASSERT_TRUE(WaitForPendingRead(*dev));
  }

  // Declared before comm, so it is destroyed after it; the name has to match the one SetUp gives
  // the component.
  std::shared_ptr<MemoryDevice> dev = MemoryDevice::Create("/mem/io");
  TComm comm{nullptr};
  Recorder rec;
};

TEST_F(CommIoTest, ErrorAndRingGiveTheErrorEventThenModemEventFour) {
  Open();
  dev->RaiseEvents(platform::EV_ERR | platform::EV_RING, platform::CE_RXPARITY);
  ASSERT_TRUE(PumpUntil([&] { return rec.modem.size() == 1; }));
  EXPECT_EQ(rec.errors, (std::vector<platform::DWORD>{platform::CE_RXPARITY}));
  EXPECT_EQ(rec.modem, (std::vector<platform::DWORD>{4}));
  EXPECT_EQ(rec.order, (std::vector<std::string>{"empty", "error", "modem"}));
}

TEST_F(CommIoTest, CarrierAndRingGiveOneModemEventTwelve) {
  Open();
  dev->RaiseEvents(platform::EV_RLSD | platform::EV_RING);
  ASSERT_TRUE(PumpUntil([&] { return rec.modem.size() == 1; }));
  // Carrier is 8 and ring is 4, so one event carries 12; the extra pumping would bring in a second
  // event had they been split.
  PumpFor(50);
  EXPECT_EQ(rec.modem, (std::vector<platform::DWORD>{12}));
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_EQ(rec.hangups, 0);
}

TEST_F(CommIoTest, ModemStateIsReadFromTheOpenDevice) {
  dev->SetModemStatus(platform::MS_RING_ON | platform::MS_DSR_ON);
  Open();
  EXPECT_EQ(comm.GetModemState(), platform::MS_RING_ON | platform::MS_DSR_ON);
}

TEST_F(CommIoTest, OpeningWithNothingSentGivesOneEmptyNotice) {
  Open();
  PumpFor(200);
  EXPECT_EQ(rec.empties, 1);
  EXPECT_TRUE(comm.SendDataEmpty());
}

TEST_F(CommIoTest, BuffersPostedBackToBackAreWrittenWholeInOrderWithOneNotice) {
  Open();
  dev->HoldWrites(true);
  std::vector<BYTE> expected;
  for (int i = 0; i < 20; ++i) {
    std::vector<BYTE> buf(100 + i, static_cast<BYTE>(i));
    expected.insert(expected.end(), buf.begin(), buf.end());
    // buf is gone at the end of each pass while the device holds writes back, so the bytes come
    // out right only if WriteCommData took a copy. Lengths run from 100 to 119, 2190 bytes in all,
    // each with its own fill value, so a swap or a loss shows.
    ASSERT_TRUE(comm.WriteCommData(buf.data(), static_cast<platform::WORD>(buf.size())));
  }
  EXPECT_FALSE(comm.SendDataEmpty());
  dev->HoldWrites(false);
  ASSERT_TRUE(PumpUntil([&] { return rec.empties == 2; }));
  PumpFor(100);
  EXPECT_EQ(rec.empties, 2);
  EXPECT_EQ(dev->TakeWritten(), expected);
  EXPECT_TRUE(comm.SendDataEmpty());
}

TEST_F(CommIoTest, ShortWritesContinueAtTheNextByte) {
  Open();
  dev->SetWriteLimit(3);
  const char text[] = "0123456789";
  ASSERT_TRUE(comm.WriteCommData(text, 10));
  ASSERT_TRUE(PumpUntil([&] { return rec.empties == 2; }));
  EXPECT_EQ(dev->TakeWritten(), (std::vector<BYTE>(text, text + 10)));
  std::vector<platform::DWORD> sizes;
  // The device takes 3 bytes a call, so each request asks for what is left: 10, then 7, 4 and 1.
  for (const auto& call : dev->Calls())
    if (call.service == "WriteFile") sizes.push_back(call.arg);
  EXPECT_EQ(sizes, (std::vector<platform::DWORD>{10, 7, 4, 1}));
}

TEST_F(CommIoTest, CloseWhileAWriteIsHeldEndsWithoutHangup) {
  Open();
  dev->HoldWrites(true);
  ASSERT_TRUE(comm.WriteCommData("held", 4));
  // Makes sure the write has reached the device; before that, the close might find it still queued
  // and take another path.
  ASSERT_TRUE(WaitForHeldWrite(*dev));
  comm.StopComm();
  EXPECT_TRUE(comm.SendDataEmpty());
  PumpFor(100);
  EXPECT_EQ(rec.hangups, 0);
  EXPECT_EQ(dev->WrittenCount(), 0u);
}

TEST_F(CommIoTest, AFailedWriteEndsTheWriterAndLaterWritesAreRefused) {
  Open();
  InjectFault(Service::WriteFile, platform::ERROR_GEN_FAILURE);
  ASSERT_TRUE(comm.WriteCommData("x", 1));
  // The flag comes back only in the clean-up, once posts are refused.
  ASSERT_TRUE(PumpUntil([&] { return rec.hangups == 1 && comm.SendDataEmpty(); }));
  EXPECT_FALSE(comm.WriteCommData("y", 1));
  EXPECT_TRUE(comm.SendDataEmpty());
  EXPECT_EQ(rec.hangups, 1);
}

// A post that fails leaves the flag as it was: false while an earlier write
// is still pending, true when nothing was.
TEST_F(CommIoTest, AFailedPostLeavesTheEmptyFlagAsItWas) {
  Open();
  // The fault is used up by one post: the write of "held" below goes through without ClearFaults.
  InjectFault(Service::PostThreadMessage, platform::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(comm.WriteCommData("a", 1));
  EXPECT_TRUE(comm.SendDataEmpty());

  dev->HoldWrites(true);
  ASSERT_TRUE(comm.WriteCommData("held", 4));
  ASSERT_TRUE(WaitForHeldWrite(*dev));
  InjectFault(Service::PostThreadMessage, platform::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(comm.WriteCommData("b", 1));
  EXPECT_FALSE(comm.SendDataEmpty());
  dev->HoldWrites(false);
  ASSERT_TRUE(PumpUntil([&] { return rec.empties == 2; }));
  EXPECT_TRUE(comm.SendDataEmpty());
  EXPECT_EQ(dev->TakeWritten(), (std::vector<BYTE>{'h', 'e', 'l', 'd'}));
}

// The writer ends on a failed write. A post made while it is in its clean-up
// is refused; had it been taken after the clean-up's drain, its copy would go
// unwritten and the flag the clean-up set would be false for good.
TEST_F(CommIoTest, APostDuringTheWritersEndIsRefused) {
  const auto purged = [&] {
    for (const auto& call : dev->Calls())
      if (call.service == "PurgeComm" && (call.arg & platform::PURGE_TXABORT)) return true;
    return false;
  };
  std::mt19937 rng(7);
  for (int cycle = 0; cycle < 300; ++cycle) {
    comm.StartComm();
    ASSERT_TRUE(WaitForPendingRead(*dev));
    // purged looks for a PURGE_TXABORT among the recorded calls, so earlier ones must be gone
    // before the fault starts the writer's end.
    dev->ClearCalls();
    InjectFault(Service::WriteFile, platform::ERROR_GEN_FAILURE);
    ASSERT_TRUE(comm.WriteCommData("x", 1));
    // Spinning, not sleeping: the clean-up takes microseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!purged()) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // A delay of up to 19999 turns spreads the post over the clean-up; the fixed seed gives the
    // same delays on every run.
    for (unsigned spin = rng() % 20000; spin > 0; --spin) asm volatile("");
    const bool accepted = comm.WriteCommData("y", 1);
    ASSERT_TRUE(WaitUntil([&] { return comm.SendDataEmpty(); }))
        << "cycle " << cycle << (accepted ? ", post accepted" : "");
    comm.StopComm();
    platform::PumpMessages(0);
  }
  EXPECT_EQ(dev->WrittenCount(), 0u);
}

TEST_F(CommIoTest, NothingIsPostedForSizeZeroOrAClosedPort) {
  EXPECT_FALSE(comm.WriteCommData("a", 1));
  EXPECT_TRUE(comm.SendDataEmpty());
  Open();
  EXPECT_FALSE(comm.WriteCommData("a", 0));
  EXPECT_TRUE(comm.SendDataEmpty());
  PumpFor(100);
  EXPECT_EQ(rec.empties, 1);
  EXPECT_EQ(CountCalls(*dev, "WriteFile"), 0);
}

TEST_F(CommIoTest, WriteRightAfterOpeningIsAccepted) {
  for (int i = 0; i < 50; ++i) {
    comm.StartComm();
    // Unlike Open, this waits for neither the read nor the notice: by the time StartComm returns,
    // the writer must be able to take posts.
    ASSERT_TRUE(comm.WriteCommData("z", 1)) << "cycle " << i;
    comm.StopComm();
  }
}

TEST_F(CommIoTest, ChunksEndInAZeroByteAndAreFreedWithoutAHandler) {
  Open();
  dev->Feed("abc", 3);
  ASSERT_TRUE(PumpUntil([&] { return rec.chunks.size() == 1; }));
  EXPECT_TRUE(rec.zero_after[0]);
  // From here on chunks have no taker. The count must stay at 1; the freeing itself shows only
  // under a leak checker.
  comm.SetOnReceiveData({});
  dev->Feed("def", 3);
  PumpFor(300);
  EXPECT_EQ(rec.chunks.size(), 1u);
  EXPECT_EQ(rec.zero_length, 0);
}

TEST_F(CommIoTest, AThrowingHandlerPropagatesAndItsCopyIsFreed) {
  Open();
  comm.SetOnReceiveData([](TObject*, void*, platform::WORD) { throw std::runtime_error("boom"); });
  dev->Feed("abc", 3);
  bool thrown = false;
  for (int i = 0; i < 500 && !thrown; ++i) {
    try {
      platform::PumpMessages(10);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
}

TEST_F(CommIoTest, NotificationsStillQueuedWhenTheComponentGoesAreReleased) {
  auto other = std::make_unique<TComm>(nullptr);
  other->SetCommName(u"/mem/io");
  other->StartComm();
  ASSERT_TRUE(WaitForCall(*dev, "ReadFile"));
  dev->Feed("queued", 6);
  dev->RaiseEvents(platform::EV_RING);
  // A second ReadFile means the reader is done with the first, so its chunk is queued; the test
  // has not pumped, so it is still there when the component closes and goes.
  ASSERT_TRUE(WaitForCall(*dev, "ReadFile", 2));
  other->StopComm();
  other.reset();  // the chunk's copy goes with the window
  EXPECT_EQ(platform::PumpMessages(50), 0u);
}

}  // namespace
