// Line control through TComm: DTR and RTS as the control settings keep them,
// break, and whether the line has modem lines at all, on the in-memory
// device, a pty, a raw TCP port and the scripted RFC 2217 server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/comm/comm.h"
#include "platform/win/errors.h"
#include "tests/platform/net_servers.h"
#include "tests/serial/serial_test_util.h"

using platform::DCB;
using platform::DWORD;
using platform::testing::InjectFault;
using platform::testing::MemoryDevice;
using platform::testing::Service;
using namespace serial;
using namespace serial_test;

namespace {

using Clock = std::chrono::steady_clock;

// Checks that a DTR or RTS choice made through TComm stays in force when later settings send the
// control block again, that SendBreak sets, times and clears a break, and that the modem state
// follows the line. MemoryLine looks at the device's recorded calls and state, which are up to
// date when a setter returns. ScriptedLine looks at requests arriving over a socket, so it notes
// how many the server has, acts, and waits for those after that mark. The pty and raw TCP tests
// cover far ends without modem lines, then send data to show that the line still works.
double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// What the window does before each send: XON/XOFF off for hex, on for text.
void SwitchFlowAsASendDoes(TComm& comm, bool hex) {
  comm.SetInx_XonXoffFlow(!hex);
  comm.SetOutx_XonXoffFlow(!hex);
}

class MemoryLine : public ::testing::Test {
 protected:
  void SetUp() override { comm.SetCommName(u"/mem/line"); }
  void TearDown() override {
    platform::testing::ClearFaults();
    comm.StopComm();
    platform::PumpMessages(0);
  }
  // The substring matches SetCommBreak and ClearCommBreak alike and the calls keep their order, so
  // a test can compare the whole sequence.
  std::vector<std::string> BreakCalls() {
    std::vector<std::string> out;
    for (const auto& call : dev->Calls())
      if (call.service.find("CommBreak") != std::string::npos) out.push_back(call.service);
    return out;
  }

  std::shared_ptr<MemoryDevice> dev = MemoryDevice::Create("/mem/line");
  TComm comm{nullptr};
};

TEST_F(MemoryLine, DtrAndRtsChoicesSurviveEverySendAndTheNextOpening) {
  comm.StartComm();
  comm.SetDtrControl(TDtrControl::DtrDisable);
  EXPECT_EQ(dev->State().fDtrControl, platform::DTR_CONTROL_DISABLE);
  comm.SetRtsControl(TRtsControl::RtsDisable);
  EXPECT_EQ(dev->State().fRtsControl, platform::RTS_CONTROL_DISABLE);

  for (bool hex : {true, false, true, false}) {
    // Without this count the checks below would hold even if the flow switch sent nothing, as the
    // device would just keep its old state.
    const int applied = CountCalls(*dev, "SetCommState");
    SwitchFlowAsASendDoes(comm, hex);
    ASSERT_GT(CountCalls(*dev, "SetCommState"), applied) << hex;  // the block went again
    EXPECT_EQ(dev->State().fOutX, hex ? 0u : 1u);
    EXPECT_EQ(dev->State().fDtrControl, platform::DTR_CONTROL_DISABLE) << hex;
    EXPECT_EQ(dev->State().fRtsControl, platform::RTS_CONTROL_DISABLE) << hex;
    DCB back{};
    ASSERT_TRUE(comm.ReadCommState(back));
    EXPECT_EQ(back.fDtrControl, platform::DTR_CONTROL_DISABLE);
    EXPECT_EQ(back.fRtsControl, platform::RTS_CONTROL_DISABLE);
  }

  comm.StopComm();
  // The component has to bring the choices to the new opening itself; DTR is then enabled alone to
  // show that RTS does not change with it.
  comm.StartComm();
  EXPECT_EQ(dev->State().fDtrControl, platform::DTR_CONTROL_DISABLE);
  EXPECT_EQ(dev->State().fRtsControl, platform::RTS_CONTROL_DISABLE);
  comm.SetDtrControl(TDtrControl::DtrEnable);
  EXPECT_EQ(dev->State().fDtrControl, platform::DTR_CONTROL_ENABLE);
  EXPECT_EQ(dev->State().fRtsControl, platform::RTS_CONTROL_DISABLE);
}

TEST_F(MemoryLine, BreakHoldsForItsLengthAndEndsCleared) {
  comm.StartComm();
  dev->ClearCalls();
  const auto start = Clock::now();
  ASSERT_TRUE(comm.SendBreak(250));
  // SendBreak blocks the caller for the whole 250 ms. There is no upper limit, as a busy machine
  // may stretch the wait.
  EXPECT_GE(SecondsSince(start), 0.25);
  EXPECT_EQ(BreakCalls(), (std::vector<std::string>{"SetCommBreak", "ClearCommBreak"}));
  EXPECT_FALSE(dev->BreakOn());

  ASSERT_TRUE(comm.SetBreak());
  EXPECT_TRUE(dev->BreakOn());
  ASSERT_TRUE(comm.ClearBreak());
  EXPECT_FALSE(dev->BreakOn());
}

TEST_F(MemoryLine, BreakFailuresAreReportedAndAFailedStartSendsNoClear) {
  struct Case {
    const char* what;
    unsigned skip;  // break calls that succeed before the fault
    std::vector<std::string> calls;
  } cases[] = {
      {"set refused", 0, {"SetCommBreak"}},
      {"clear refused", 1, {"SetCommBreak", "ClearCommBreak"}},
  };
  comm.StartComm();
  for (const Case& c : cases) {
    dev->ClearCalls();
    // With skip 0 the fault hits SetCommBreak, and no clear may follow; with skip 1 the set
    // succeeds and ClearCommBreak fails. A refused call is recorded too, which is why the failing
    // one ends each list.
    InjectFault(Service::CommBreak, platform::ERROR_GEN_FAILURE, c.skip);
    EXPECT_FALSE(comm.SendBreak(50)) << c.what;
    // Nothing SendBreak does after the failing call may overwrite the error.
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE) << c.what;
    EXPECT_EQ(BreakCalls(), c.calls) << c.what;
    platform::testing::ClearFaults();
  }
  ASSERT_TRUE(comm.ClearBreak());  // the port lives on

  // The error tells a vanished device from a closed port: not connected while the port is still
  // open, invalid handle after StopComm.
  dev->Vanish();
  EXPECT_FALSE(comm.SendBreak(50));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_DEVICE_NOT_CONNECTED);
  comm.StopComm();
  EXPECT_FALSE(comm.SendBreak(50));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
}

TEST_F(MemoryLine, ModemLinesArePresentOnlyWhileTheOpenDeviceReportsThem) {
  EXPECT_FALSE(comm.HasModemLines());  // closed
  DCB dcb{};
  EXPECT_FALSE(comm.ReadCommState(dcb));
  comm.StartComm();
  EXPECT_TRUE(comm.HasModemLines());
  dev->SetModemStatus(platform::MS_DSR_ON);
  EXPECT_EQ(comm.GetModemState(), platform::MS_DSR_ON);
  // DSR was on a moment ago, but without modem lines the state has to read 0.
  dev->SetHasModemLines(false);
  EXPECT_FALSE(comm.HasModemLines());
  EXPECT_EQ(comm.GetModemState(), 0u);
  // Turned back on so that the last false can come from the vanishing alone.
  dev->SetHasModemLines(true);
  dev->Vanish();
  EXPECT_FALSE(comm.HasModemLines());
}

// A pty: no modem lines, a break that is taken and changes nothing, and
// a line that goes on working; no event and no hang-up on the way.
TEST(PtyLine, NoModemLinesAndAHarmlessBreak) {
  PtyPair pty;
  ASSERT_FALSE(pty.slave().empty());
  TComm comm(nullptr);
  Recorder rec;
  rec.Attach(comm);
  comm.SetCommName(Wide(pty.slave()));
  comm.SetOutx_XonXoffFlow(false);
  comm.SetInx_XonXoffFlow(false);
  comm.StartComm();
  EXPECT_FALSE(comm.HasModemLines());
  EXPECT_EQ(comm.GetModemState(), 0u);
  // A pty has no such lines to drive, but the setters must not fail and the data below must still
  // pass.
  comm.SetDtrControl(TDtrControl::DtrDisable);
  comm.SetRtsControl(TRtsControl::RtsDisable);
  EXPECT_TRUE(comm.SendBreak(250));
  EXPECT_FALSE(comm.HasModemLines());

  ASSERT_TRUE(comm.WriteCommData("ping", 4));
  EXPECT_EQ(pty.Read(4), (std::vector<std::uint8_t>{'p', 'i', 'n', 'g'}));
  ASSERT_TRUE(pty.WriteAll("pong", 4));
  ASSERT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= 4; }));
  EXPECT_EQ(rec.Bytes(), (std::vector<std::uint8_t>{'p', 'o', 'n', 'g'}));
  EXPECT_EQ(rec.hangups, 0);
  EXPECT_TRUE(rec.modem.empty());
  EXPECT_TRUE(rec.errors.empty());
  comm.StopComm();
  platform::PumpMessages(0);
}

TEST(RawTcpLine, NoModemLinesAndNoBreak) {
  std::uint16_t port = 0;
  int listener = nettest::Listen(4, &port);
  TComm comm(nullptr);
  comm.SetCommName(Wide(nettest::Url("tcp", port)));
  comm.StartComm();
  EXPECT_FALSE(comm.HasModemLines());
  EXPECT_EQ(comm.GetModemState(), 0u);
  EXPECT_FALSE(comm.SendBreak(50));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_NOT_SUPPORTED);
  // The kernel completes the connection from the listen backlog, so StartComm can return before
  // this accept, all in one thread.
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(comm.WriteCommData("x", 1));
  char c = 0;
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  ASSERT_EQ(recv(peer, &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');
  comm.StopComm();
  platform::PumpMessages(0);
  close(peer);
  close(listener);
}

class ScriptedLine : public ::testing::Test {
 protected:
  void SetUp() override {
    comm.SetCommName(Wide(server.Url()));
    rec.Attach(comm);
    comm.StartComm();
  }
  void TearDown() override {
    comm.StopComm();
    platform::PumpMessages(0);
  }
  // The SET-CONTROL values of the control block sent after request `from`,
  // once its last request (RTS, under fixed control) has arrived.
  std::vector<std::uint8_t> BlockSince(std::size_t from) {
    std::vector<std::uint8_t> out;
    // The result of the wait is dropped: on a timeout the values so far are returned, and the
    // caller's checks fail on what is missing. Values 11 and 12 are RTS on and off.
    nettest::WaitFor([&] {
      out = ControlsSince(from);
      return Has(out, 11) || Has(out, 12);
    });
    return out;
  }
  // SET-CONTROL values the server got from request `from` on.
  std::vector<std::uint8_t> ControlsSince(std::size_t from) {
    std::vector<std::uint8_t> out;
    auto all = server.Requests();
    // A two-byte request starting with 5 is a SET-CONTROL: {5, 9} adds 9, and other requests are
    // passed over.
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].size() == 2 && all[i][0] == 5) out.push_back(all[i][1]);
    return out;
  }
  static bool Has(const std::vector<std::uint8_t>& v, std::uint8_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }

  // Declared first, so the server outlives the component connected to it.
  nettest::ComPortServer server;
  TComm comm{nullptr};
  Recorder rec;
};

TEST_F(ScriptedLine, DtrRtsAndBreakReachTheServerAsSetControl) {
  constexpr std::uint8_t kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9;
  constexpr std::uint8_t kRtsOn = 11, kRtsOff = 12;
  std::size_t mark = server.Requests().size();
  comm.SetDtrControl(TDtrControl::DtrDisable);
  auto sent = BlockSince(mark);
  // RTS on is expected though only DTR changed, because the block carries both lines.
  EXPECT_TRUE(Has(sent, kDtrOff) && Has(sent, kRtsOn));
  EXPECT_FALSE(Has(sent, kDtrOn));
  mark = server.Requests().size();
  comm.SetRtsControl(TRtsControl::RtsDisable);
  sent = BlockSince(mark);
  EXPECT_TRUE(Has(sent, kDtrOff) && Has(sent, kRtsOff));
  EXPECT_FALSE(Has(sent, kRtsOn));

  // The sends' XON/XOFF switches carry the user's choice again, never undo it.
  for (bool hex : {true, false}) {
    mark = server.Requests().size();
    SwitchFlowAsASendDoes(comm, hex);
    sent = BlockSince(mark);
    EXPECT_TRUE(Has(sent, kDtrOff) && Has(sent, kRtsOff)) << hex;
    EXPECT_FALSE(Has(sent, kDtrOn) || Has(sent, kRtsOn)) << hex;
  }
  DCB back{};
  // Polled, as the read-back may trail the requests; both flags have to agree in one and the same
  // read.
  ASSERT_TRUE(nettest::WaitFor([&] {
    return comm.ReadCommState(back) && back.fDtrControl == platform::DTR_CONTROL_DISABLE &&
           back.fRtsControl == platform::RTS_CONTROL_DISABLE;
  }));

  mark = server.Requests().size();
  comm.SetDtrControl(TDtrControl::DtrEnable);
  EXPECT_TRUE(Has(BlockSince(mark), kDtrOn));

  mark = server.Requests().size();
  ASSERT_TRUE(comm.SendBreak(250));
  // SendBreak may return before the server has seen both requests. The exact comparison then also
  // shows that the break sent no DTR or RTS value along.
  ASSERT_TRUE(nettest::WaitFor([&] { return ControlsSince(mark).size() >= 2; }));
  EXPECT_EQ(ControlsSince(mark), (std::vector<std::uint8_t>{kBreakOn, kBreakOff}));
  EXPECT_TRUE(comm.HasModemLines());
}

// The seed's mask (carrier, ring, errors) decides which changes raise the
// event; every change shows in the modem state.
TEST_F(ScriptedLine, ModemNotificationsChangeTheStateAndRaiseTheMaskedEvents) {
  constexpr std::uint8_t kCd = 0x80, kRi = 0x40, kDsr = 0x20, kCts = 0x10;
  constexpr std::uint8_t kDeltaCd = 0x08, kRiTrailing = 0x04, kDeltaDsr = 0x02, kDeltaCts = 0x01;
  struct Step {
    std::uint8_t state;
    DWORD modem;
    std::vector<DWORD> events;  // all so far
  } steps[] = {
      {kCts | kDeltaCts, platform::MS_CTS_ON, {}},
      {kCts | kCd | kDeltaCd, platform::MS_CTS_ON | platform::MS_RLSD_ON, {8}},
      {kCts | kCd | kDsr | kDeltaDsr,
       platform::MS_CTS_ON | platform::MS_RLSD_ON | platform::MS_DSR_ON,
       {8}},
      {kCts | kCd | kDsr | kRi,
       platform::MS_CTS_ON | platform::MS_RLSD_ON | platform::MS_DSR_ON | platform::MS_RING_ON,
       {8, 4}},
      {kCts | kCd | kDsr | kRiTrailing,
       platform::MS_CTS_ON | platform::MS_RLSD_ON | platform::MS_DSR_ON,
       {8, 4, 4}},
      {kDeltaCd | kDeltaCts | kDeltaDsr, 0, {8, 4, 4, 8}},
  };
  // The read thread sets its mask once it runs: a change before that is not
  // the mask's to report, as on Windows.
  DWORD mask = 0;
  ASSERT_TRUE(PumpUntil([&] { return platform::GetCommMask(comm.Handle(), &mask) && mask != 0; }));
  for (const Step& s : steps) {
    server.SendComPort({107, s.state});
    ASSERT_TRUE(PumpUntil([&] { return comm.GetModemState() == s.modem; }))
        << int(s.state) << " gives " << comm.GetModemState();
    // An event posted for a change the mask leaves out would come before the
    // next one the mask asks for: the list compares whole.
    ASSERT_TRUE(PumpUntil([&] { return rec.modem.size() >= s.events.size(); }));
    EXPECT_EQ(rec.modem, s.events) << int(s.state);
  }
  EXPECT_EQ(rec.hangups, 0);
}

}  // namespace
