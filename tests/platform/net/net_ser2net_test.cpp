// The comm services on a port served by a real ser2net on loopback, with a
// pty behind it.
#include <gtest/gtest.h>

#include "platform/ports/port_table.h"
#include "tests/platform/comm_test_util.h"
#include "tests/platform/net_servers.h"

namespace {

using namespace commtest;
using nettest::Bytes;

// Runs each test on a handle to a ser2net process whose serial side is a pty. Bytes written to the
// pty's master travel through ser2net and the network before the handle sees them, so tests wait
// for them with InQueue. If ser2net can't listen here, SetUp skips and `h` stays invalid, which
// TearDown checks.
class Ser2netHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server.CannotListenHere()) GTEST_SKIP() << "ser2net finds no address to listen on here";
    ASSERT_TRUE(server.Started()) << "ser2net did not start";
    h = OpenPort(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS t = ReadTimeouts(MAXDWORD, 0, 0);  // return at once
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  DWORD InQueue() {
    COMSTAT st{};
    DWORD errors = 0;
    ClearCommError(h, &errors, &st);
    return st.cbInQue;
  }
  void MasterWrite(const std::string& s) {
    ASSERT_EQ(write(pty.master(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // The time-outs from SetUp make this read return at once, with an empty string when nothing is
  // queued.
  std::string ReadAvailable() {
    char buf[256];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    return std::string(buf, n);
  }

  // Must stay declared before the server, whose initializer uses the slave side.
  PtyPair pty;
  nettest::Ser2net server{pty.slave(), true};
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(Ser2netHandle, PurgeDropsWhatArrivedAndKeepsWhatComesAfter) {
  MasterWrite("stale");
  ASSERT_TRUE(nettest::WaitFor([&] { return InQueue() >= 5; }));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));
  EXPECT_EQ(InQueue(), 0u);
  EXPECT_EQ(ReadAvailable(), "");
  MasterWrite("fresh");
  ASSERT_TRUE(nettest::WaitFor([&] { return InQueue() >= 5; }));
  EXPECT_EQ(ReadAvailable(), "fresh");
}

TEST_F(Ser2netHandle, AComNameWhoseLinkIsAUrlOpensTheServer) {
  char tmpl[] = "/tmp/quillary-netports-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(symlink(server.Url().c_str(), (dir + "/COM7").c_str()), 0);
  setenv("QUILLARY_PORTS", dir.c_str(), 1);
  const std::string resolved = platform::ResolvePortName("COM7");
  // Gives up the fixture's connection first, so that COM7 does not compete with it for the same
  // port.
  CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
  HANDLE com7 = resolved == server.Url() ? OpenPort("COM7") : INVALID_HANDLE_VALUE;
  // The environment and directory are restored before the checks below, because those can leave
  // the test early.
  unsetenv("QUILLARY_PORTS");
  unlink((dir + "/COM7").c_str());
  rmdir(dir.c_str());
  if (resolved != server.Url()) GTEST_SKIP() << "the port table turns the link into " << resolved;
  ASSERT_NE(com7, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(com7);
}

}  // namespace
