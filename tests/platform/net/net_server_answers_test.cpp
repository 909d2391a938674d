// Network ports and what the server answers: a refusal of the COM-PORT-OPTION
// ends the open at once, what the server sends from the start reaches the
// first read, and each purge answer counts for the purge it answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "tests/platform/comm_test_util.h"
#include "tests/platform/net_servers.h"

namespace {

using namespace commtest;
using nettest::Bytes;
using nettest::ComPortServer;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// StartComm's first steps on a fresh handle: the purge that follows SetupComm
// is the open's.
void OpenLikeTheComponent(HANDLE h) {
  ASSERT_TRUE(SetupComm(h, 4096, 4096)) << GetLastError();
  PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

// Reads until `n` bytes came or 20 s passed.
Bytes ReadBytes(HANDLE h, std::size_t n) {
  COMMTIMEOUTS t = ReadTimeouts(MAXDWORD, MAXDWORD, 200);
  SetCommTimeouts(h, &t);
  Bytes out;
  auto end = Clock::now() + std::chrono::seconds(20);
  while (out.size() < n && Clock::now() < end) {
    BYTE buf[256];
    DWORD got = 0;
    if (!ReadFile(h, buf, static_cast<DWORD>(std::min(sizeof buf, n - out.size())), &got, nullptr))
      break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

// The server's own libtelnet agrees (DO) right after what it greets with, so
// an open that let a refusal pass would open. The deadline's error is
// ERROR_GEN_FAILURE; a refusal's is ERROR_NOT_SUPPORTED.
TEST(NetRefusal, DontBeforeAgreementFailsTheOpenAndWontAloneIsHarmless) {
  struct Case {
    const char* what;
    Bytes greeting;
    bool opens;
  } cases[] = {
      {"DONT, WONT (ser2net's plain telnet)", {255, 254, 44, 255, 252, 44}, false},
      {"DONT alone", {255, 254, 44}, false},
      {"WONT alone", {255, 252, 44}, true},
      {"a refusal of another option", {255, 254, 3}, true},
  };
  for (const Case& c : cases) {
    ComPortServer server;
    server.SetGreeting(c.greeting);
    auto start = Clock::now();
    HANDLE h = test_support::OpenPort(server.Url());
    DWORD error = GetLastError();
    std::printf("%s: open %s after %.3f s (the deadline is 2.5 s)\n", c.what,
                h != INVALID_HANDLE_VALUE ? "succeeded" : "failed", SecondsSince(start));
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    else
      EXPECT_EQ(error, ERROR_NOT_SUPPORTED) << c.what;
  }
}

TEST(NetGreeting, WhatTheServerSendsAtOnceReachesTheFirstRead) {
  const Bytes hello = {'h', 'e', 'l', 'l', 'o', 0xFF, '\r', '\n'};
  ComPortServer rfc2217;
  rfc2217.SetGreeting({'h', 'e', 'l', 'l', 'o', 0xFF, 0xFF, '\r', '\n'});  // IAC escaped
  nettest::GreetingServer raw(hello);
  for (const std::string& url : {rfc2217.Url(), raw.Url()}) {
    HANDLE h = test_support::OpenPort(url);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << url << ": " << GetLastError();
    OpenLikeTheComponent(h);
    EXPECT_EQ(ReadBytes(h, hello.size()), hello) << url;
    CloseHandle(h);
  }
  // The open's purge asked the server for nothing.
  for (const Bytes& r : rfc2217.Requests()) EXPECT_NE(r[0], 12) << "a purge was sent";
}

TEST(NetGreeting, APurgeNotFollowingSetupDiscardsWhatCame) {
  ComPortServer server;
  server.SetGreeting({'o', 'l', 'd'});
  HANDLE h = test_support::OpenPort(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(nettest::WaitFor([&] {
    COMSTAT st{};
    ClearCommError(h, nullptr, &st);
    return st.cbInQue == 3;
  }));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  EXPECT_TRUE(server.HasRequest({12, 1}));
  server.SendData({'n', 'e', 'w'});
  EXPECT_EQ(ReadBytes(h, 3), (Bytes{'n', 'e', 'w'}));
  CloseHandle(h);
}

// A server that holds its purge answers: the first purge times out, and its
// late answer must not count for the second, whose own answer comes after.
// What the server sent between the two answers was sent before it purged the
// second time, so it is dropped.
TEST(NetPurge, ALateAnswerCountsForItsOwnPurge) {
  ComPortServer server;
  server.SetAnswer([](const Bytes& req) -> std::optional<Bytes> {
    if (req[0] == 12) return std::nullopt;
    return ComPortServer::Echo(req);
  });
  HANDLE h = test_support::OpenPort(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  PurgeComm(h, PURGE_RXCLEAR);
  auto purges = [&] {
    int n = 0;
    for (const Bytes& r : server.Requests()) n += r == Bytes{12, 1};
    return n;
  };
  ASSERT_TRUE(nettest::WaitFor([&] { return purges() == 2; }));
  server.SendComPort({112, 1});  // the first purge's answer, late
  server.SendData({'x'});
  server.SendComPort({112, 1});  // the second's
  server.SendData({'y'});
  EXPECT_EQ(ReadBytes(h, 1), Bytes{'y'});
  CloseHandle(h);
}

// Closing purges both ways from three threads; against a server that never
// answers, they share one wait. The figure is printed; the bound only
// catches a hang.
TEST(NetPurge, PurgesInARowOnASilentServerShareOneWait) {
  ComPortServer server;
  server.SetAnswer([](const Bytes& req) -> std::optional<Bytes> {
    if (req[0] == 12) return std::nullopt;
    return ComPortServer::Echo(req);
  });
  HANDLE h = test_support::OpenPort(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  auto start = Clock::now();
  std::thread reader([&] { PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR); });
  PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR);
  reader.join();
  std::thread writer([&] { PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR); });
  PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
  writer.join();
  const double all = SecondsSince(start);
  std::printf("four purges on a silent server: %.3f s (one purge waits 1 s)\n", all);
  EXPECT_LT(all, 10.0);
  EXPECT_TRUE(nettest::WaitFor([&] { return server.HasRequest({12, 1}); }));
  EXPECT_TRUE(nettest::WaitFor([&] { return server.HasRequest({12, 2}); }));
  CloseHandle(h);
}

}  // namespace
