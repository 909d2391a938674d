// The real path on pty pairs: chunking by the read time-outs, a device that
// vanishes, closing under traffic, and many open/close cycles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/comm/comm.h"
#include "platform/win/sync.h"
#include "serial/read_thread.h"
#include "tests/serial/serial_test_util.h"
#include "tests/support/hang_guard.h"

using platform::BYTE;
using namespace serial;
using namespace serial_test;

namespace {

// The step 131 is odd, so 256 consecutive bytes take 256 different values and lost, repeated or
// swapped bytes show up in a comparison. With seed 7 the run starts 7, 138, 13 (269 - 256). The
// values include 0x11 and 0x13.
std::vector<BYTE> Pattern(std::size_t n, unsigned seed) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>((i * 131 + seed) % 256);
  return v;
}

// Adds user and system time over the whole process, so a worker thread that spins is counted even
// while the calling thread waits.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class PtyIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports.Link("COM5", pty->slave());
    comm.SetCommName(u"COM5");
    // Binary data: XON/XOFF would take 0x11 and 0x13 out of the stream.
    comm.SetOutx_XonXoffFlow(false);
    comm.SetInx_XonXoffFlow(false);
    rec.Attach(comm);
  }
  // Also runs after a failed ASSERT has left a test early with the port open. The port is stopped
  // and the queue pumped here, while rec still exists: members are destroyed in reverse order, so
  // rec goes before comm.
  void TearDown() override {
    comm.StopComm();
    platform::PumpMessages(0);
  }

  PortsDir ports;
  // Held by pointer so that a test can replace the pair with a new one halfway through.
  std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
  TComm comm{nullptr};
  Recorder rec;
};

TEST_F(PtyIoTest, ABurstArrivesInOrderAsChunksOfAtMost2048EachEndingInZero) {
  comm.StartComm();
  const auto data = Pattern(5000, 7);
  ASSERT_TRUE(pty->WriteAll(data.data(), data.size()));
  ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= data.size(); }));
  EXPECT_EQ(rec.Bytes(), data);
  // 5000 bytes in chunks of at most 2048 need at least three: 2048 + 2048 + 904. Smaller reads may
  // give more, so only the lower bound is fixed.
  EXPECT_GE(rec.chunks.size(), 3u);
  for (std::size_t i = 0; i < rec.chunks.size(); ++i) {
    EXPECT_LE(rec.chunks[i].size(), 2048u);
    EXPECT_TRUE(rec.zero_after[i]);
  }
  EXPECT_EQ(rec.zero_length, 0);
}

TEST_F(PtyIoTest, PausesLongerThanTheIntervalSplitChunksShorterOnesDoNot) {
  comm.StartComm();
  ASSERT_TRUE(pty->WriteAll("abc", 3));
  // The pause lasts until the interval has ended the first read: a fixed one
  // could pass before a slow read thread starts its first read at all.
  ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= 3; }));
  ASSERT_TRUE(pty->WriteAll("def", 3));
  ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= 6; }));
  EXPECT_EQ(rec.chunks.size(), 2u);

  // A loaded machine can stretch the short pause past the interval; such a
  // round shows nothing and is tried again.
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 10) << "the pause never stayed well under the interval";
    rec.chunks.clear();
    ASSERT_TRUE(pty->WriteAll("ghi", 3));
    const auto first = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(pty->WriteAll("jkl", 3));
    const auto pause = std::chrono::steady_clock::now() - first;
    ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= 6; }));
    PumpFor(300);
    if (pause > std::chrono::milliseconds(60)) continue;
    ASSERT_EQ(rec.chunks.size(), 1u);
    EXPECT_EQ(rec.chunks[0], (std::vector<BYTE>{'g', 'h', 'i', 'j', 'k', 'l'}));
    break;
  }
}

TEST_F(PtyIoTest, BytesSentReachThePeer) {
  comm.StartComm();
  const auto data = Pattern(10000, 3);
  for (std::size_t off = 0; off < data.size(); off += 1000)
    ASSERT_TRUE(comm.WriteCommData(data.data() + off, 1000));
  EXPECT_EQ(pty->Read(data.size()), data);
  // Ten writes need not give ten empty notices, so the test asks for only two, together with an
  // empty send queue at the end.
  ASSERT_TRUE(PumpUntil([&] { return rec.empties >= 2 && comm.SendDataEmpty(); }));
}

TEST_F(PtyIoTest, AVanishedPeerGivesOneHangupBurnsNoCpuAndThePortReopens) {
  comm.StartComm();
  const auto data = Pattern(3000, 1);
  ASSERT_TRUE(pty->WriteAll(data.data(), data.size()));
  EXPECT_TRUE(PumpUntil([&] { return !rec.chunks.empty(); }));
  pty->CloseMaster();
  ASSERT_TRUE(PumpUntil([&] { return rec.hangups >= 1; }));
  const double cpu = CpuSeconds();
  // Half a second in which a thread looping on the dead line would use about 0.5 s of CPU, well
  // over the 0.2 s limit, and in which a second hang-up would be counted.
  PumpFor(500);
  EXPECT_LT(CpuSeconds() - cpu, 0.2);
  EXPECT_EQ(rec.hangups, 1);

  {
    test_support::HangGuard guard("StopComm after the hang-up");
    comm.StopComm();
  }
  EXPECT_EQ(comm.Handle(), 0u);

  pty = std::make_unique<PtyPair>();
  // The new pair may have another slave path, so COM5 has to point to it before the port is opened
  // again.
  ports.Link("COM5", pty->slave());
  comm.StartComm();
  rec.chunks.clear();
  ASSERT_TRUE(pty->WriteAll("back", 4));
  ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= 4; }));
  EXPECT_EQ(rec.Bytes(), (std::vector<BYTE>{'b', 'a', 'c', 'k'}));
}

TEST_F(PtyIoTest, StopCommUnderTrafficReturnsPromptly) {
  comm.StartComm();
  std::atomic<bool> stop{false};
  const int master = pty->master();
  // With a blocking master, write could wait forever once the port stops reading; the peer would
  // then never see the stop flag and join would hang.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::thread peer([&] {
    const auto data = Pattern(4096, 9);
    while (!stop) {
      if (write(master, data.data(), data.size()) < 0) usleep(1000);
    }
  });
  for (int i = 0; i < 200; ++i) comm.WriteCommData("traffic", 7);
  // EXPECT, not ASSERT: returning from here would destroy a joinable std::thread, which terminates
  // the program.
  EXPECT_TRUE(PumpUntil([&] { return !rec.chunks.empty(); }));
  {
    // Its threads end on the close event or never: nothing else stops them.
    test_support::HangGuard guard("StopComm under traffic");
    comm.StopComm();
  }
  EXPECT_EQ(comm.Handle(), 0u);
  // Set only after StopComm has returned, so that the peer keeps writing throughout the close.
  stop = true;
  peer.join();
}

TEST_F(PtyIoTest, ManyCyclesLeaveNoThreadOrDescriptorBehind) {
  comm.SetReadIntervalTimeout(1);
  // One full cycle before the baseline, so that whatever the first opening sets up once is not
  // counted as a leak.
  comm.StartComm();
  comm.StopComm();
  const int fds = FdCount();
  const int threads = ThreadCount();
  for (int i = 0; i < 500; ++i) {
    comm.StartComm();
    // Wraps after 255, so cycle 256 sends 0 again. Cycles 17 and 19 send 0x11 and 0x13, which get
    // through because the fixture turns XON/XOFF off.
    const BYTE out = static_cast<BYTE>(i);
    ASSERT_TRUE(comm.WriteCommData(&out, 1));
    ASSERT_EQ(pty->Read(1), (std::vector<BYTE>{out})) << "cycle " << i;
    // The chunks are never cleared between cycles, so arrival is seen as growth over this count.
    const std::size_t before = rec.Bytes().size();
    ASSERT_TRUE(pty->WriteAll(&out, 1));
    ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() > before; })) << "cycle " << i;
    comm.StopComm();
  }
  platform::PumpMessages(0);
  EXPECT_EQ(FdCount(), fds);
  // At most: a thread that had just been joined may still have been listed
  // when the baseline was read, on a loaded machine.
  EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threads; }))
      << ThreadCount() << " threads, " << threads << " before";
}

// Runs the read thread without a TComm, which lets the test put bytes on the line between opening
// the port and starting the thread.
TEST(PtyReadThreadTest, BytesWaitingBeforeTheThreadStartsArriveFirst) {
  PtyPair pty;
  NotifyWindow window;
  // A second descriptor of the port's line, to see what waits on it.
  const int probe = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const platform::HANDLE file = OpenPort(Wide(pty.slave()));
  ASSERT_NE(file, platform::INVALID_HANDLE_VALUE);
  platform::DCB dcb{};
  platform::GetCommState(file, &dcb);
  dcb.fOutX = dcb.fInX = 0;
  platform::SetCommState(file, &dcb);
  // Only the interval time-out is set, 20 ms; with the total time-outs at zero, a read has no
  // overall limit while the line is silent.
  platform::COMMTIMEOUTS t{20, 0, 0, 0, 0};
  platform::SetCommTimeouts(file, &t);
  const platform::HANDLE close_event = platform::CreateEventW(nullptr, 1, 0, nullptr);
  ASSERT_TRUE(pty.WriteAll("early", 5));
  // The kernel hands bytes from the master to the line later, on its own.
  ASSERT_TRUE(WaitUntil([&] {
    int waiting = 0;
    // FIONREAD counts the waiting bytes without taking them. All five must be there before the
    // thread starts, or its first chunk could be just a part of "early".
    return ioctl(probe, FIONREAD, &waiting) == 0 && waiting == 5;
  }));

  auto* thread = new TReadThread();
  // The thread works from these fields, so they are filled in before Resume lets it run.
  thread->hCommFile = file;
  thread->hCloseEvent = close_event;
  thread->hComm32Window = window.hwnd();
  thread->Resume();
  ASSERT_TRUE(PumpUntil([&] { return !window.notes.empty(); }));
  EXPECT_EQ(window.notes[0].msg, PM_RX_DATA);
  EXPECT_EQ(window.notes[0].bytes, (std::vector<BYTE>{'e', 'a', 'r', 'l', 'y'}));
  // The event tells the thread to end. The event and the port are closed only after the thread is
  // freed, since it uses both.
  platform::SetEvent(close_event);
  platform::TThread::Free(thread);
  platform::CloseHandle(close_event);
  platform::CloseHandle(file);
  close(probe);
}

}  // namespace
