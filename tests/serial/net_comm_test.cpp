// TComm on network ports served by a real ser2net on loopback, with a pty
// behind it standing in for the serial line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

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

// A refusal of the COM-PORT-OPTION is final: the open fails on it, not at
// the deadline (whose error is ERROR_GEN_FAILURE).
TEST(NetComm, AServerThatRefusesTheOptionFailsTheOpenOnTheRefusal) {
  nettest::ComPortServer scripted;
  scripted.SetGreeting({255, 254, 44, 255, 252, 44});
  test_support::PtyPair pty;
  nettest::Ser2net plain(pty.slave(), nettest::Ser2net::Accepter::kTelnet);
  std::vector<std::string> urls = {scripted.Url()};
  if (plain.Started()) urls.push_back(plain.Url());
  for (const std::string& url : urls) {
    TComm comm(nullptr);
    comm.SetCommName(test_support::Wide(url));
    auto start = Clock::now();
    try {
      comm.StartComm();
      ADD_FAILURE() << url << " opened";
    } catch (const ECommsError& e) {
      EXPECT_STREQ(e.what(), "Error opening serial port") << url;
      EXPECT_EQ(platform::GetLastError(), platform::ERROR_NOT_SUPPORTED) << url;
    }
    std::printf("%s: refused after %.3f s (the deadline is 2.5 s)\n", url.c_str(),
                std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (!plain.Started()) GTEST_SKIP() << "ser2net did not start: only the scripted server tried";
}

// A server that speaks first: the first chunk the component raises is its
// greeting, whole.
TEST(NetComm, WhatTheServerSendsFirstIsTheFirstChunk) {
  const std::string hello = "hello, bench\r\n";
  const std::vector<BYTE> bytes(hello.begin(), hello.end());
  nettest::ComPortServer scripted;
  scripted.SetGreeting(bytes);
  nettest::GreetingServer raw(bytes);
  test_support::PtyPair pty;
  nettest::Ser2net banner(pty.slave(), nettest::Ser2net::Accepter::kRfc2217, "hello, bench");
  std::vector<std::pair<std::string, std::vector<BYTE>>> servers = {{scripted.Url(), bytes},
                                                                    {raw.Url(), bytes}};
  const std::vector<BYTE> banner_text = {'h', 'e', 'l', 'l', 'o', ',',
                                         ' ', 'b', 'e', 'n', 'c', 'h'};
  if (banner.Started()) servers.emplace_back(banner.Url(), banner_text);
  for (const auto& [url, want] : servers) {
    TComm comm(nullptr);
    Recorder rec;
    rec.Attach(comm);
    comm.SetCommName(test_support::Wide(url));
    comm.StartComm();
    EXPECT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= want.size(); })) << url;
    ASSERT_FALSE(rec.chunks.empty()) << url;
    const std::vector<BYTE> first(
        rec.chunks[0].begin(), rec.chunks[0].begin() + std::min(rec.chunks[0].size(), want.size()));
    EXPECT_EQ(first, want) << url;
    comm.StopComm();
    platform::PumpMessages(0);
  }
  if (!banner.Started()) GTEST_SKIP() << "ser2net did not start: its banner was not tried";
}

// Closing purges from the GUI thread and both worker threads; against a
// server that never answers a purge they share one second. The figure is
// printed; the bound only catches a hang.
TEST(NetComm, ClosingOnAServerThatNeverAnswersAPurge) {
  nettest::ComPortServer server;
  server.SetAnswer([](const nettest::Bytes& req) -> std::optional<nettest::Bytes> {
    if (req[0] == 12) return std::nullopt;
    return nettest::ComPortServer::Echo(req);
  });
  TComm comm(nullptr);
  comm.SetCommName(test_support::Wide(server.Url()));
  comm.StartComm();
  auto start = Clock::now();
  comm.StopComm();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("StopComm on a server that never answers a purge: %.3f s\n", took);
  EXPECT_LT(took, 10.0);
  // The first purge was sent before its wait; the later ones may go with the
  // connection.
  EXPECT_TRUE(nettest::WaitFor([&] { return server.HasRequest({12, 1}); }));
}

}  // namespace
