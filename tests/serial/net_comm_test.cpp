// TComm on network ports served by a real ser2net on loopback, with a pty
// behind it standing in for the serial line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/device/detail/termios2.h"
#include "platform/win/errors.h"
#include "tests/platform/net_servers.h"
#include "tests/serial/serial_test_util.h"

using platform::BYTE;
using namespace serial;
using namespace serial_test;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<BYTE> AllBytes(std::size_t n) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 3);
  return v;
}

class Ser2netPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held open so the pty keeps its settings between ser2net's opens.
    probe = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    if (server.CannotListenHere()) GTEST_SKIP() << "ser2net finds no address to listen on here";
    ASSERT_TRUE(server.Started()) << "ser2net did not start";
    comm.SetCommName(test_support::Wide(server.Url()));
    comm.SetOutx_XonXoffFlow(false);  // binary data
    comm.SetInx_XonXoffFlow(false);
    rec.Attach(comm);
  }
  void TearDown() override {
    comm.StopComm();
    platform::PumpMessages(0);
    close(probe);
  }
  unsigned PtySpeed() {
    platform::detail::Termios2 t{};
    platform::detail::GetTermios2(probe, &t);
    return t.c_ospeed;
  }

  test_support::PtyPair pty;
  int probe = -1;
  nettest::Ser2net server{pty.slave(), true};
  TComm comm{nullptr};
  Recorder rec;
};

TEST_F(Ser2netPort, BytesBothWaysThroughTheThreads) {
  comm.StartComm();
  const auto down = AllBytes(3000);
  ASSERT_TRUE(pty.WriteAll(down.data(), down.size()));
  ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= down.size(); }, 20000));
  EXPECT_EQ(rec.Bytes(), down);

  const auto up = AllBytes(2000);
  for (std::size_t off = 0; off < up.size(); off += 500)
    ASSERT_TRUE(comm.WriteCommData(up.data() + off, 500));
  EXPECT_EQ(pty.Read(up.size()), up);
  EXPECT_EQ(rec.hangups, 0);
}

TEST_F(Ser2netPort, RatesSetWhileOpenReachThePty) {
  comm.StartComm();
  for (unsigned rate : {115200u, 250000u, 9600u}) {
    comm.SetBaudRate(rate);
    EXPECT_TRUE(nettest::WaitFor([&] { return PtySpeed() == rate; })) << rate << " " << PtySpeed();
    platform::DCB dcb{};
    ASSERT_TRUE(platform::GetCommState(comm.Handle(), &dcb));
    EXPECT_EQ(dcb.BaudRate, rate);
  }
}

TEST_F(Ser2netPort, TheServerKilledMidTransferIsAHangUp) {
  comm.StartComm();
  const auto data = AllBytes(4096);
  ASSERT_TRUE(pty.WriteAll(data.data(), data.size()));
  ASSERT_TRUE(PumpUntil([&] { return !rec.chunks.empty(); }, 20000));
  ASSERT_TRUE(pty.WriteAll(data.data(), data.size()));
  server.Kill(SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return rec.hangups >= 1; }, 20000));
  PumpFor(300);
  EXPECT_EQ(rec.hangups, 1);
  platform::DWORD ms = 0;
  EXPECT_FALSE(platform::GetCommModemStatus(comm.Handle(), &ms));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(Ser2netPort, ABusyPortDoesNotOpen) {
  comm.StartComm();
  TComm second(nullptr);
  Recorder second_rec;
  second_rec.Attach(second);
  second.SetCommName(test_support::Wide(server.Url()));
  EXPECT_THROW(second.StartComm(), ECommsError);
  EXPECT_TRUE(second_rec.chunks.empty());

  // Raw TCP: ser2net accepts, says "Port already in use" and closes.
  test_support::PtyPair raw_pty;
  nettest::Ser2net raw(raw_pty.slave(), false);
  if (raw.CannotListenHere()) GTEST_SKIP() << "ser2net finds no address to listen on here";
  ASSERT_TRUE(raw.Started());
  TComm raw_first(nullptr), raw_second(nullptr);
  raw_first.SetCommName(test_support::Wide(raw.Url()));
  raw_first.StartComm();
  raw_second.SetCommName(test_support::Wide(raw.Url()));
  Recorder raw_rec;
  raw_rec.Attach(raw_second);
  EXPECT_THROW(raw_second.StartComm(), ECommsError);
  PumpFor(100);
  EXPECT_TRUE(raw_rec.chunks.empty());
  raw_first.StopComm();
}

// The open gives up at its own deadline. The bound only catches a hang: far
// above that deadline, yet under the kernel's connect time-out (about two
// minutes), so an open that waits for the kernel fails it too.
TEST(NetComm, UnreachableServersGiveTheOpeningErrorAtTheDeadline) {
  nettest::BlackHole hole;
  for (const std::string& url :
       {nettest::Url("rfc2217", nettest::ClosedPort()), nettest::Url("rfc2217", hole.port()),
        nettest::Url("tcp", hole.port())}) {
    TComm comm(nullptr);
    comm.SetCommName(test_support::Wide(url));
    auto start = Clock::now();
    try {
      comm.StartComm();
      ADD_FAILURE() << url << " opened";
    } catch (const ECommsError& e) {
      EXPECT_STREQ(e.what(), "Error opening serial port") << url;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << url;
  }
}

}  // namespace
