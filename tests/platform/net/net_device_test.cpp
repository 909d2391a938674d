// Network ports through the comm services, against a scripted RFC 2217
// server, raw listeners and servers that misbehave.
#include <gtest/gtest.h>

#include <netdb.h>

#include <chrono>
#include <random>

#include "platform/net/net_scan.h"
#include "tests/platform/comm_test_util.h"
#include "tests/platform/net_servers.h"

namespace {

using namespace commtest;
using nettest::Bytes;
using nettest::ComPortServer;
using nettest::WaitFor;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Far beyond every time-out of the port's own, yet under the kernel's connect
// time-out (about two minutes): only a call that hangs, or waits for the
// kernel, runs into it.
constexpr double kHangSeconds = 60.0;

// The outcome once the event is set: bytes, -error, or -1 when never set.
long Collect(HANDLE h, Request& r, DWORD ms = 20000) {
  if (!r.Signalled(ms)) return -1;
  DWORD n = 0;
  // The event is already set, so the call need not wait. A failed request comes back as its
  // negated error code, which keeps it apart from a byte count.
  if (!GetOverlappedResult(h, &r.ov, &n, FALSE)) return -static_cast<long>(GetLastError());
  return n;
}

// Starts from a zeroed block, so flow control is off, and holds both lines on. DCBlength and
// fBinary are filled in because Windows requires them in a block passed to SetCommState.
DCB Frame(DWORD baud, BYTE size, BYTE parity, BYTE stop) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = baud;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.ByteSize = size;
  dcb.Parity = parity;
  dcb.StopBits = stop;
  return dcb;
}

// Gives each test a server of its own and a place for the handle opened on it. The port is not
// opened during set-up, so a test can choose when to open it or use other servers instead.
// TearDown runs before the members are destroyed, so the handle is closed while the server still
// exists.
class ScriptedPort : public ::testing::Test {
 protected:
  void OpenServerPort() {
    h = test_support::OpenPort(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // Reads until `n` bytes came, the port failed, or 20 s passed.
  Bytes ReadBytes(std::size_t n, DWORD* error) {
    // The two MAXDWORD values make a read return as soon as there are bytes and otherwise wait up
    // to 200 ms. An empty read is a success with `got` at 0, so the loop goes on until its own
    // deadline.
    COMMTIMEOUTS t = ReadTimeouts(MAXDWORD, MAXDWORD, 200);
    SetCommTimeouts(h, &t);
    Bytes out;
    *error = ERROR_SUCCESS;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (out.size() < n && Clock::now() < end) {
      BYTE buf[4096];
      DWORD got = 0;
      if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
        *error = GetLastError();
        break;
      }
      // A read asks for the full buffer, so the result can be longer than `n`; a caller that
      // compares it for equality then fails on the surplus bytes.
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }

  ComPortServer server;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(ScriptedPort, OpensOnlyOnceTheServerAnsweredAndAsksForTheLineState) {
  OpenServerPort();
  EXPECT_TRUE(server.HasRequest({1, 0, 0, 0, 0}));       // baud rate asked
  EXPECT_TRUE(server.HasRequest({10, 2 | 4 | 8 | 16}));  // line errors asked for
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_CHAR);
}

TEST_F(ScriptedPort, DataBitsParityAndStopBitsAreSentAndConfirmed) {
  OpenServerPort();
  struct Case {
    BYTE size, parity, stop;
    Bytes data_size, parity_req, stop_req;
  } cases[] = {
      {7, EVENPARITY, TWOSTOPBITS, {2, 7}, {3, 3}, {4, 2}},
      {5, MARKPARITY, ONE5STOPBITS, {2, 5}, {3, 4}, {4, 3}},
      {8, ODDPARITY, ONESTOPBIT, {2, 8}, {3, 2}, {4, 1}},
  };
  for (const Case& c : cases) {
    DCB asked = Frame(250000, c.size, c.parity, c.stop);
    // An answer that differs from the request would make this call fail, as the next test shows,
    // so success already means that the frame was confirmed.
    ASSERT_TRUE(SetCommState(h, &asked)) << GetLastError();
    EXPECT_TRUE(server.HasRequest({1, 0, 3, 0xD0, 0x90}));
    EXPECT_TRUE(server.HasRequest(c.data_size));
    EXPECT_TRUE(server.HasRequest(c.parity_req));
    EXPECT_TRUE(server.HasRequest(c.stop_req));
    DCB got{};
    ASSERT_TRUE(GetCommState(h, &got));
    EXPECT_EQ(got.BaudRate, 250000u);
    EXPECT_EQ(got.ByteSize, c.size);
    EXPECT_EQ(got.Parity, c.parity);
    EXPECT_EQ(got.StopBits, c.stop);
  }
  // A rate with IAC bytes in it travels escaped and comes back whole.
  DCB odd = Frame(0x00FFFFFF, 8, NOPARITY, ONESTOPBIT);
  ASSERT_TRUE(SetCommState(h, &odd));
  EXPECT_TRUE(server.HasRequest({1, 0, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ScriptedPort, WhatTheServerConfirmsIsWhatGetCommStateReports) {
  OpenServerPort();
  // Plays a server that decides for itself. Returning no value means silence, and the answer to a
  // command carries the command's number plus 100.
  server.SetAnswer([](const Bytes& req) -> std::optional<Bytes> {
    if (req[0] == 1) return Bytes{101, 0, 0, 0x4B, 0x00};  // 19200 whatever was asked
    if (req[0] == 3) return Bytes{103, 1};                 // no parity
    Bytes echo = req;
    echo[0] = static_cast<BYTE>(echo[0] + 100);
    return echo;
  });
  DCB asked = Frame(115200, 7, EVENPARITY, ONESTOPBIT);
  // The confirmed rate and parity differ from the request, so the call fails. The server's values
  // are stored all the same, including the 7 data bits it echoed, and GetCommState reports that
  // mixture.
  EXPECT_FALSE(SetCommState(h, &asked));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DCB got{};
  ASSERT_TRUE(GetCommState(h, &got));
  EXPECT_EQ(got.BaudRate, 19200u);
  EXPECT_EQ(got.Parity, NOPARITY);
  EXPECT_EQ(got.ByteSize, 7);

  // No answer at all: the call gives up, the port lives on.
  server.SetAnswer([](const Bytes&) { return std::nullopt; });
  auto start = Clock::now();
  EXPECT_FALSE(SetCommState(h, &asked));
  EXPECT_LT(SecondsSince(start), kHangSeconds);
  DWORD ms = 0;
  EXPECT_TRUE(GetCommModemStatus(h, &ms));
}

TEST_F(ScriptedPort, ModemAndLineNotificationsBecomePortEvents) {
  OpenServerPort();
  ASSERT_TRUE(SetCommMask(h, EV_RLSD | EV_RING | EV_ERR));
  // State carries over from row to row, so the order matters: carrier stays on from the first row
  // until the last one reports it off. A line note (106) leaves the modem status alone.
  struct Case {
    Bytes note;
    DWORD event;
    DWORD modem;   // GetCommModemStatus afterwards
    DWORD errors;  // ClearCommError afterwards
  } cases[] = {
      {{107, 0x80 | 0x08}, EV_RLSD, MS_RLSD_ON, 0},
      {{107, 0x80 | 0x40}, EV_RING, MS_RLSD_ON | MS_RING_ON, 0},
      {{107, 0x80 | 0x04}, EV_RING, MS_RLSD_ON, 0},
      {{106, 0x08}, EV_ERR, MS_RLSD_ON, CE_FRAME},
      {{106, 0x04 | 0x02}, EV_ERR, MS_RLSD_ON, CE_RXPARITY | CE_OVERRUN},
      {{107, 0x08}, EV_RLSD, 0, 0},
  };
  for (const Case& c : cases) {
    Request wait;
    DWORD mask = 0;
    // The wait has to be pending before the note is sent. This also shows that the previous row
    // left no event behind, since a waiting event would complete the call at once.
    ASSERT_FALSE(WaitCommEvent(h, &mask, &wait.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    server.SendComPort(c.note);
    // A finished WaitCommEvent transfers no bytes, so 0 is success here; the event itself arrives
    // in `mask`.
    ASSERT_EQ(Collect(h, wait), 0) << int(c.note[0]) << "/" << int(c.note[1]);
    EXPECT_EQ(mask, c.event);
    DWORD ms = 0;
    ASSERT_TRUE(GetCommModemStatus(h, &ms));
    EXPECT_EQ(ms, c.modem);
    DWORD errors = 0;
    // Fetching the errors also resets them, which is why the parity and overrun row does not show
    // CE_FRAME from the row before.
    ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(ScriptedPort, BytesBothWaysWithIacAndCrIntact) {
  OpenServerPort();
  Bytes all(512);
  // The index wraps at 256, so each byte value occurs twice, among them 0xFF, which Telnet has to
  // double, and CR, which it treats specially.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<BYTE>(i);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, all.data(), static_cast<DWORD>(all.size()), &n, nullptr));
  EXPECT_EQ(n, all.size());
  // A successful write does not mean that the server has the bytes yet, so the test polls for the
  // count before comparing.
  ASSERT_TRUE(WaitFor([&] { return server.Data().size() >= all.size(); }));
  EXPECT_EQ(server.Data(), all);
  server.SendData(all);
  DWORD error;
  EXPECT_EQ(ReadBytes(all.size(), &error), all);
}

TEST_F(ScriptedPort, PurgeIsSentAndWaitsForTheServer) {
  OpenServerPort();
  // The value sent after the 12 is 1 for the receive side, 2 for the transmit side and 3 for both.
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));
  EXPECT_TRUE(server.HasRequest({12, 3}));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  EXPECT_TRUE(server.HasRequest({12, 1}));
  ASSERT_TRUE(PurgeComm(h, PURGE_TXCLEAR));
  EXPECT_TRUE(server.HasRequest({12, 2}));
}

TEST_F(ScriptedPort, ADroppedConnectionFailsPendingAndLaterIo) {
  OpenServerPort();
  // With the time-outs at 0 a read ends only when its buffer is full or the port fails, so the
  // pending read can't finish on its own before the drop.
  COMMTIMEOUTS t = ReadTimeouts(0, 0, 0);
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  Request read;
  BYTE buf[16];
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, nullptr, &read.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  server.Drop();
  EXPECT_EQ(Collect(h, read), -static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));
  DWORD n = 0;
  // The loss is lasting: later calls get the same error, not just the read that was pending.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  DCB dcb = Frame(9600, 8, NOPARITY, ONESTOPBIT);
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

// --- Hostile and broken servers -------------------------------------------------

TEST_F(ScriptedPort, HostileStreamsEndInAHangUpNeverInData) {
  struct Case {
    const char* what;
    Bytes raw;
  } cases[] = {
      {"oversized subnegotiation",
       [] {
         // This message is properly closed, so its length alone, with a body of 40000 bytes, has
         // to cause the hang-up.
         Bytes b = {255, 250, 44, 100};
         b.insert(b.end(), 40000, 'A');
         b.insert(b.end(), {255, 240});
         return b;
       }()},
      {"subnegotiation that never ends", Bytes(50000, 'B')},  // after IAC SB 44, below
      {"compression nobody asked for", {255, 250, 86, 255, 240, 'C', 'C', 'C'}},
      {"option withdrawn", {255, 254, 44}},
  };
  for (const Case& c : cases) {
    // The stream ends the connection, so each case needs a new server and port; the fixture's own
    // handle stays unopened.
    ComPortServer hostile;
    HANDLE port = test_support::OpenPort(hostile.Url());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << c.what;
    COMMTIMEOUTS t = ReadTimeouts(0, 0, 0);
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    // One byte: anything passed on as data would complete the read.
    Request read;
    BYTE buf[1];
    ASSERT_FALSE(ReadFile(port, buf, sizeof buf, nullptr, &read.ov));
    // The table row holds only filler. This opens the subnegotiation that the filler then never
    // closes.
    if (std::string(c.what) == "subnegotiation that never ends") hostile.SendRaw({255, 250, 44});
    hostile.SendRaw(c.raw);
    // One delivered byte would give 1 here, so the negative error shows that the port failed
    // without passing anything on as data.
    EXPECT_EQ(Collect(port, read), -static_cast<long>(ERROR_DEVICE_NOT_CONNECTED)) << c.what;
    CloseHandle(port);
  }
}

TEST_F(ScriptedPort, UnknownOptionsAndStrayMessagesAreRefusedAndIgnored) {
  OpenServerPort();
  // Mixes unknown options, an unknown command (113) and a rate message with one value byte instead
  // of four. Each sequence is complete, so the decoder has to be back in plain data when 'ok'
  // arrives.
  server.SendRaw({255, 251, 200, 255, 253, 201, 255, 250, 202, 1,   2,  3,   255, 240, 255,
                  241, 255, 250, 44,  113, 9,   255, 240, 255, 250, 44, 101, 1,   255, 240});
  server.SendData({'o', 'k'});
  DWORD error;
  EXPECT_EQ(ReadBytes(2, &error), (Bytes{'o', 'k'}));
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);  // the short rate answer was not taken
}

TEST_F(ScriptedPort, RandomBytesFromTheServerEndAsDataOrAHangUp) {
  OpenServerPort();
  // The fixed seed gives the same noise on each run. One byte in four is forced to 255, so command
  // sequences come up often instead of about once in 256 bytes.
  std::mt19937 rng(7);
  Bytes noise(200000);
  for (BYTE& b : noise) b = (rng() % 4 == 0) ? 255 : static_cast<BYTE>(rng());
  server.SendRaw(noise);
  COMMTIMEOUTS t = ReadTimeouts(500, 0, 2000);  // a quiet port ends the loop too
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  std::size_t got = 0;
  for (;;) {
    BYTE buf[4096];
    DWORD n = 0;
    // The noise may happen to form a message that ends the connection, which is accepted; a
    // different error is not.
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
      break;
    }
    got += n;
    if (n == 0 || got >= noise.size()) break;
  }
  // Decoding only removes or joins bytes, so it can't yield more than was sent.
  EXPECT_LE(got, noise.size());
  DCB dcb{};
  GetCommState(h, &dcb);  // answers at once either way
}

// An open gives up at its deadline, never waiting for the kernel's connect
// time-out or for a silent server.
TEST(NetOpen, ServersThatCannotServeFailAtTheOpeningDeadline) {
  std::uint16_t silent_port = 0;
  int silent = nettest::Listen(4, &silent_port);  // accepts (in the kernel), never answers
  nettest::BlackHole hole;
  ComPortServer refuses;
  refuses.SetAnswer([](const Bytes&) { return std::nullopt; });  // agrees, answers nothing
  struct Case {
    std::string url;
    const char* what;
  } cases[] = {
      {nettest::Url("rfc2217", nettest::ClosedPort()), "refused"},
      {nettest::Url("tcp", nettest::ClosedPort()), "refused, raw"},
      {nettest::Url("rfc2217", hole.port()), "black hole"},
      {nettest::Url("tcp", hole.port()), "black hole, raw"},
      {nettest::Url("rfc2217", silent_port), "silent"},
      {refuses.Url(), "no answers"},
      {"rfc2217://no-such-host.invalid:7000", "unknown host"},
      {"rfc2217://127.0.0.1", "malformed"},
  };
  for (const Case& c : cases) {
    auto start = Clock::now();
    EXPECT_EQ(test_support::OpenPort(c.url), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_LT(SecondsSince(start), kHangSeconds) << c.what;
  }
  close(silent);
}

// Whether this machine's resolver knows the name at all (a bare chroot has
// no /etc/hosts); that is the machine's matter, not the port's.
bool Resolves(const char* host) {
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, nullptr, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

TEST(NetOpen, HostNames) {
  if (!Resolves("localhost")) GTEST_SKIP() << "this machine's resolver does not know localhost";
  ComPortServer v4;
  HANDLE h = test_support::OpenPort(nettest::Url("rfc2217", v4.port(), "localhost"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
}

TEST(NetOpen, Ipv6Loopback) {
  ComPortServer v6(AF_INET6);
  if (!v6.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  // An IPv6 address needs brackets in a URL, as its own colons would otherwise run into the port
  // number.
  HANDLE h = test_support::OpenPort(nettest::Url("rfc2217", v6.port(), "[::1]"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
}

TEST(NetOpen, RawPortsStoreSettingsAndSendOnlyData) {
  std::uint16_t port = 0;
  int listener = nettest::Listen(4, &port);
  // The kernel completes the connection from the listen queue, so the open can return before
  // accept4 runs on this same thread.
  HANDLE h = test_support::OpenPort(nettest::Url("tcp", port));
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  DCB asked = Frame(250000, 7, EVENPARITY, TWOSTOPBITS);
  // A raw connection has no way to pass settings on, so they are only stored and read back.
  ASSERT_TRUE(SetCommState(h, &asked));
  DCB got{};
  ASSERT_TRUE(GetCommState(h, &got));
  EXPECT_EQ(got.BaudRate, 250000u);
  EXPECT_EQ(got.ByteSize, 7);
  EXPECT_EQ(got.Parity, EVENPARITY);
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));
  // Doubling 0xFF or padding CR, as Telnet does, would change this sequence.
  const Bytes data = {0xFF, 0xFF, 0x00, 0x0D, 'r', 'a', 'w'};
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  Bytes seen(data.size());
  std::size_t got_n = 0;
  while (got_n < seen.size()) {
    // TCP may deliver the data in pieces, so they are joined here; 0 would mean that the port
    // closed early.
    ssize_t r = recv(peer, seen.data() + got_n, seen.size() - got_n, 0);
    ASSERT_GT(r, 0);
    got_n += static_cast<std::size_t>(r);
  }
  EXPECT_EQ(seen, data);  // no settings, no escaping: the bytes alone
  CloseHandle(h);
  close(peer);
  close(listener);
}

TEST(NetOpen, ARawServerThatClosesAtOnceIsBusy) {
  std::uint16_t port = 0;
  int listener = nettest::Listen(4, &port);
  // Accepting has to happen on another thread, because OpenPort is still waiting while the server
  // sends its text and closes.
  std::thread busy([&] {
    int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const char msg[] = "Port already in use\r\n";
    [[maybe_unused]] ssize_t n = send(c, msg, sizeof msg - 1, MSG_NOSIGNAL);
    close(c);
  });
  EXPECT_EQ(test_support::OpenPort(nettest::Url("tcp", port)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  busy.join();
  close(listener);
}

// The scan connects to every server at once: the silent ones hold all
// their connections side by side until the shared deadline, where one open
// after the other would have held one at a time.
TEST(NetScan, AllUnreachablePortsTogetherWaitOneTimeOut) {
  nettest::BlackHole hole;
  nettest::SilentListeners silent(3);
  ComPortServer good;
  const std::vector<std::string> names = {
      nettest::Url("rfc2217", silent.port(0)),
      nettest::Url("rfc2217", silent.port(1)),
      nettest::Url("rfc2217", silent.port(2)),
      nettest::Url("rfc2217", hole.port()),
      nettest::Url("tcp", hole.port()),
      nettest::Url("rfc2217", hole.port(), "[::ffff:127.0.0.1]"),
      good.Url()};
  {
    // The scan serves the opens made while it exists, so the loop and the repeated open must stay
    // inside this block.
    platform::NetPortScan scan(names);
    for (const std::string& name : names) {
      HANDLE h = test_support::OpenPort(name);
      EXPECT_EQ(h != INVALID_HANDLE_VALUE, name == good.Url()) << name;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // Tried again within the same scan: fails without connecting again.
    EXPECT_EQ(test_support::OpenPort(names[0]), INVALID_HANDLE_VALUE);
  }
  // One connection for each silent listener: neither the loop nor the repeated open connected a
  // second time.
  EXPECT_EQ(silent.Connections(), 3);
  // Three at once shows that the attempts overlapped; opened in turn, they would give 1.
  EXPECT_EQ(silent.MostAtOnce(), 3);
}

}  // namespace
