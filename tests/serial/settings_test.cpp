// What the settings make of the device's control block and time-outs, and
// when a property write reaches the device.
#include <gtest/gtest.h>

#include "tests/serial/serial_test_util.h"

using platform::COMMTIMEOUTS;
using platform::DCB;
using platform::testing::MemoryDevice;
using namespace serial;
using namespace serial_test;

namespace {

// Ties a component to an in-memory device of the same name. The port stays closed until a test
// calls StartComm, so a test can write properties before or after opening.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { comm.SetCommName(u"/mem/settings"); }
  void TearDown() override {
    // Stopping comes before pumping, so messages that were queued up to the close are handled
    // while the component still exists.
    comm.StopComm();
    platform::PumpMessages(0);
  }
  // Picks the named calls out of the device's log, keeping their order and repeats, so callers can
  // check sequence as well as number. A name passed twice would list its calls twice.
  std::vector<std::string> DeviceCallsNamed(std::initializer_list<std::string> names) {
    std::vector<std::string> out;
    for (const auto& call : dev->Calls())
      for (const auto& n : names)
        if (call.service == n) out.push_back(call.service);
    return out;
  }

  // Declared before comm, so it exists when the component opens the port and outlives the
  // component on destruction.
  std::shared_ptr<MemoryDevice> dev = MemoryDevice::Create("/mem/settings");
  TComm comm{nullptr};
};

TEST_F(SettingsTest, DefaultsGiveTheDocumentedControlBlockAndTimeouts) {
  comm.StartComm();
  const DCB d = dev->State();
  EXPECT_EQ(d.BaudRate, 9600u);
  EXPECT_EQ(d.fBinary, 1u);
  EXPECT_EQ(d.fParity, 0u);
  EXPECT_EQ(d.fOutxCtsFlow, 0u);
  EXPECT_EQ(d.fOutxDsrFlow, 0u);
  // The Win32 constant is 1 although DtrEnable is the first member of its enumeration;
  // ControlTableTest covers the full mapping.
  EXPECT_EQ(d.fDtrControl, platform::DTR_CONTROL_ENABLE);
  EXPECT_EQ(d.fDsrSensitivity, 0u);
  EXPECT_EQ(d.fTXContinueOnXoff, 1u);
  // Software flow control is on in both directions by default, while the CTS and DSR output checks
  // above are off.
  EXPECT_EQ(d.fOutX, 1u);
  EXPECT_EQ(d.fInX, 1u);
  EXPECT_EQ(d.fErrorChar, 0u);
  EXPECT_EQ(d.fNull, 0u);
  EXPECT_EQ(d.fRtsControl, platform::RTS_CONTROL_ENABLE);
  EXPECT_EQ(d.fAbortOnError, 0u);
  EXPECT_EQ(d.XonLim, 500);
  EXPECT_EQ(d.XoffLim, 500);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, platform::NOPARITY);
  EXPECT_EQ(d.StopBits, platform::ONESTOPBIT);
  EXPECT_EQ(d.XonChar, 0x11);
  EXPECT_EQ(d.XoffChar, 0x13);
  EXPECT_EQ(d.ErrorChar, 0);
  const COMMTIMEOUTS t = dev->Timeouts();
  // With both read totals at zero, a read waits for its first byte without limit and then
  // completes once the line has been quiet for 100 ms.
  EXPECT_EQ(t.ReadIntervalTimeout, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  // Two zeros mean that writes have no total time-out.
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
}

TEST_F(SettingsTest, OpeningPurgesThenAppliesTimeoutsThenControlBlock) {
  comm.StartComm();
  const auto calls = DeviceCallsNamed({"PurgeComm", "SetCommTimeouts", "SetCommState"});
  // At least three, because further calls may follow; only the order of the first three is fixed.
  // The assertion also guards the indexing.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "PurgeComm");
  EXPECT_EQ(calls[1], "SetCommTimeouts");
  EXPECT_EQ(calls[2], "SetCommState");
  for (const auto& call : dev->Calls())
    if (call.service == "PurgeComm") {
      // 0x0F is all four purge flags together, 1 + 2 + 4 + 8: abort and clear, for both sending
      // and receiving.
      EXPECT_EQ(call.arg, 0x0Fu);
      // Only the purge made on opening is checked; a later one may carry other flags.
      break;
    }
}

TEST_F(SettingsTest, EqualValuesMakeNoDeviceCallWhileOpen) {
  comm.StartComm();
  PumpFor(50);
  // Opening itself makes these calls, so the log is emptied after things settle and before the
  // writes under test.
  dev->ClearCalls();
  // This and the values below repeat the defaults, such as 9600 baud and a 100 ms interval.
  comm.SetBaudRate(9600);
  comm.SetParity(TParity::None);
  comm.SetDtrControl(TDtrControl::DtrEnable);
  comm.SetXonChar(0x11);
  comm.SetReadIntervalTimeout(100);
  comm.SetWriteTotalTimeoutConstant(0);
  // GetCommState is included, so the comparison has to use the stored value and may not even read
  // the device's state.
  EXPECT_TRUE(DeviceCallsNamed({"GetCommState", "SetCommState", "SetCommTimeouts"}).empty());
}

TEST_F(SettingsTest, WritesWhileClosedAreStoredAndAppliedAtTheNextOpen) {
  comm.SetBaudRate(19200);
  comm.SetReadTotalTimeoutConstant(250);
  // Writing a property must not open the port as a side effect.
  EXPECT_FALSE(dev->IsOpen());
  // The getter returns the stored value while no device is open to ask.
  EXPECT_EQ(comm.BaudRate(), 19200u);
  comm.StartComm();
  EXPECT_EQ(dev->State().BaudRate, 19200u);
  EXPECT_EQ(dev->Timeouts().ReadTotalTimeoutConstant, 250u);
}

TEST_F(SettingsTest, ClosingKeepsTheSettingsForTheNextOpen) {
  comm.StartComm();
  // Written while open, so it reaches the first connection. Seeing 77 again after the restart
  // shows that it was kept in the component and not only in the device.
  comm.SetXoffLimit(77);
  comm.StopComm();
  comm.StartComm();
  EXPECT_EQ(dev->State().XoffLim, 77);
}

// One row per state or time-out property: a changed value while open reaches
// the device at once through the named service.
struct ApplyCase {
  // Becomes part of the test name, so it must be unique in the table and use only letters, digits
  // and underscores.
  const char* name;
  std::function<void(TComm&)> write;
  // Receives both structures so that state and time-out rows can share one type; each row looks at
  // just the one it concerns.
  std::function<bool(const DCB&, const COMMTIMEOUTS&)> applied;
  const char* service;
};

// SettingsTest already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in a second copy of that base.
class ApplyWhileOpenTest : public SettingsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyWhileOpenTest, ChangedValueIsAppliedAtOnce) {
  comm.StartComm();
  PumpFor(20);
  dev->ClearCalls();
  GetParam().write(comm);
  // Nothing is pumped between the write and this check, so the setter must have applied the value
  // before it returned.
  EXPECT_TRUE(GetParam().applied(dev->State(), dev->Timeouts()));
  const auto calls = DeviceCallsNamed({"SetCommState", "SetCommTimeouts"});
  // Exactly one call: a state property must not also set the time-outs, nor the other way round,
  // and nothing may be applied twice.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], GetParam().service);
}

const char* kState = "SetCommState";
const char* kTimeouts = "SetCommTimeouts";

// Every row needs a value that differs from the default, since an equal one makes no device call
// and would fail the count. A new property needs the same care.
INSTANTIATE_TEST_SUITE_P(
    EveryProperty, ApplyWhileOpenTest,
    ::testing::Values(
        ApplyCase{"BaudRate", [](TComm& c) { c.SetBaudRate(115200); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.BaudRate == 115200; }, kState},
        ApplyCase{"ParityCheck", [](TComm& c) { c.SetParityCheck(true); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fParity == 1; }, kState},
        ApplyCase{"Outx_CtsFlow", [](TComm& c) { c.SetOutx_CtsFlow(true); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fOutxCtsFlow == 1; }, kState},
        ApplyCase{"Outx_DsrFlow", [](TComm& c) { c.SetOutx_DsrFlow(true); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fOutxDsrFlow == 1; }, kState},
        ApplyCase{"DtrControl", [](TComm& c) { c.SetDtrControl(TDtrControl::DtrHandshake); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fDtrControl == 2; }, kState},
        ApplyCase{"DsrSensitivity", [](TComm& c) { c.SetDsrSensitivity(true); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fDsrSensitivity == 1; }, kState},
        ApplyCase{"TxContinueOnXoff", [](TComm& c) { c.SetTxContinueOnXoff(false); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fTXContinueOnXoff == 0; },
                  kState},
        ApplyCase{"Outx_XonXoffFlow", [](TComm& c) { c.SetOutx_XonXoffFlow(false); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fOutX == 0; }, kState},
        ApplyCase{"Inx_XonXoffFlow", [](TComm& c) { c.SetInx_XonXoffFlow(false); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fInX == 0; }, kState},
        ApplyCase{"ReplaceWhenParityError", [](TComm& c) { c.SetReplaceWhenParityError(true); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fErrorChar == 1; }, kState},
        ApplyCase{"IgnoreNullChar", [](TComm& c) { c.SetIgnoreNullChar(true); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fNull == 1; }, kState},
        ApplyCase{"RtsControl", [](TComm& c) { c.SetRtsControl(TRtsControl::RtsHandshake); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.fRtsControl == 2; }, kState},
        ApplyCase{"XonLimit", [](TComm& c) { c.SetXonLimit(123); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.XonLim == 123; }, kState},
        ApplyCase{"XoffLimit", [](TComm& c) { c.SetXoffLimit(321); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.XoffLim == 321; }, kState},
        ApplyCase{"ByteSize", [](TComm& c) { c.SetByteSize(TByteSize::_7); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.ByteSize == 7; }, kState},
        // Applied at once, unlike the store-only rule it replaces.
        ApplyCase{"Parity", [](TComm& c) { c.SetParity(TParity::Even); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.Parity == 2; }, kState},
        ApplyCase{"StopBits", [](TComm& c) { c.SetStopBits(TStopBits::_2); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.StopBits == 2; }, kState},
        ApplyCase{"XonChar", [](TComm& c) { c.SetXonChar('A'); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.XonChar == 'A'; }, kState},
        ApplyCase{"XoffChar", [](TComm& c) { c.SetXoffChar('B'); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.XoffChar == 'B'; }, kState},
        ApplyCase{"ReplacedChar", [](TComm& c) { c.SetReplacedChar('?'); },
                  [](const DCB& d, const COMMTIMEOUTS&) { return d.ErrorChar == '?'; }, kState},
        ApplyCase{"ReadIntervalTimeout", [](TComm& c) { c.SetReadIntervalTimeout(7); },
                  [](const DCB&, const COMMTIMEOUTS& t) { return t.ReadIntervalTimeout == 7; },
                  kTimeouts},
        ApplyCase{
            "ReadTotalTimeoutMultiplier", [](TComm& c) { c.SetReadTotalTimeoutMultiplier(3); },
            [](const DCB&, const COMMTIMEOUTS& t) { return t.ReadTotalTimeoutMultiplier == 3; },
            kTimeouts},
        ApplyCase{
            "ReadTotalTimeoutConstant", [](TComm& c) { c.SetReadTotalTimeoutConstant(40); },
            [](const DCB&, const COMMTIMEOUTS& t) { return t.ReadTotalTimeoutConstant == 40; },
            kTimeouts},
        ApplyCase{
            "WriteTotalTimeoutMultiplier", [](TComm& c) { c.SetWriteTotalTimeoutMultiplier(5); },
            [](const DCB&, const COMMTIMEOUTS& t) { return t.WriteTotalTimeoutMultiplier == 5; },
            kTimeouts},
        ApplyCase{
            "WriteTotalTimeoutConstant", [](TComm& c) { c.SetWriteTotalTimeoutConstant(60); },
            [](const DCB&, const COMMTIMEOUTS& t) { return t.WriteTotalTimeoutConstant == 60; },
            kTimeouts}),
    [](const auto& info) { return std::string(info.param.name); });

// The enable members come first, so ordinals are not the line values.
struct ControlCase {
  TDtrControl dtr;
  TRtsControl rts;
  // Plain numbers rather than the enumeration's own ordinals, so the test fails if a member is
  // cast straight into the control block. DtrEnable comes first but must give 1, and DtrDisable
  // must give 0.
  platform::DWORD dtr_value;
  platform::DWORD rts_value;
};

class ControlTableTest : public SettingsTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlTableTest, OrdinalMapsToLineValue) {
  // Both are set while the port is closed, so this checks the mapping on the opening path; the
  // rows for single properties check it on an open port.
  comm.SetDtrControl(GetParam().dtr);
  comm.SetRtsControl(GetParam().rts);
  comm.StartComm();
  EXPECT_EQ(dev->State().fDtrControl, GetParam().dtr_value);
  EXPECT_EQ(dev->State().fRtsControl, GetParam().rts_value);
}

// The last row repeats DtrDisable only to reach the fourth RTS choice, which must give 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlTableTest,
    ::testing::Values(ControlCase{TDtrControl::DtrEnable, TRtsControl::RtsEnable, 1, 1},
                      ControlCase{TDtrControl::DtrDisable, TRtsControl::RtsDisable, 0, 0},
                      ControlCase{TDtrControl::DtrHandshake, TRtsControl::RtsHandshake, 2, 2},
                      ControlCase{TDtrControl::DtrDisable, TRtsControl::RtsTransmissionAvailable, 0,
                                  3}));

struct FormatCase {
  TByteSize bits;
  TParity parity;
  TStopBits stop;
  // The number of data bits as such, unlike the next two fields, which hold Win32 codes.
  int bits_value;
  int parity_value;
  // A code and not a count: one stop bit is 0, one and a half is 1 and two is 2.
  int stop_value;
};

class LineFormatTest : public SettingsTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(LineFormatTest, EnumerationsReachTheControlBlock) {
  comm.SetByteSize(GetParam().bits);
  comm.SetParity(GetParam().parity);
  comm.SetStopBits(GetParam().stop);
  // The three values were stored while closed, so they arrive together in the control block set on
  // opening.
  comm.StartComm();
  EXPECT_EQ(dev->State().ByteSize, GetParam().bits_value);
  EXPECT_EQ(dev->State().Parity, GetParam().parity_value);
  EXPECT_EQ(dev->State().StopBits, GetParam().stop_value);
}

// Between them the rows use each data size from 5 to 8, parity codes 0 to 4 and all three stop bit
// codes. One and a half stop bits is paired with five data bits, the size it belongs to.
INSTANTIATE_TEST_SUITE_P(
    Table, LineFormatTest,
    ::testing::Values(FormatCase{TByteSize::_5, TParity::Odd, TStopBits::_1_5, 5, 1, 1},
                      FormatCase{TByteSize::_6, TParity::Space, TStopBits::_1, 6, 4, 0},
                      FormatCase{TByteSize::_7, TParity::Mark, TStopBits::_2, 7, 3, 2},
                      FormatCase{TByteSize::_8, TParity::Even, TStopBits::_2, 8, 2, 2},
                      FormatCase{TByteSize::_8, TParity::None, TStopBits::_1, 8, 0, 0}));

}  // namespace
