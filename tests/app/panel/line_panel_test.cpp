// The panel's line controls: DTR, RTS and break through the component, the
// modem-line lamps, on a pty (no modem lines: nothing to control, nothing
// made up) and against the scripted RFC 2217 server (the controls reach it
// as SET-CONTROL, its notifications light the lamps).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "app/panel/line_control.h"
#include "platform/comm/comm.h"
#include "platform/types.h"
#include "tests/app/console_fixture.h"
#include "tests/platform/net_servers.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// SET-CONTROL values (RFC 2217) and NOTIFY-MODEMSTATE bits.
constexpr std::uint8_t kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11, kRtsOff = 12;
constexpr std::uint8_t kCd = 0x80, kRi = 0x40, kDsr = 0x20, kCts = 0x10;
constexpr std::uint8_t kDeltaCd = 0x08, kDeltaDsr = 0x02, kDeltaCts = 0x01;

QByteArray LampOf(const QLabel* lamp) {
  return lamp->property("lamp").toByteArray();
}

std::vector<QByteArray> Lamps(const LineWidgets& w) {
  std::vector<QByteArray> out;
  for (const QLabel* lamp : w.lamps) out.push_back(LampOf(lamp));
  return out;
}

std::vector<QByteArray> All(const char* state) {
  return std::vector<QByteArray>(4, QByteArray(state));
}

bool AnyControlEnabled(const LineWidgets& w) {
  return w.dtr->isEnabled() || w.rts->isEnabled() || w.brk->isEnabled();
}

class LinePanelTest : public ConsoleTest {
 protected:
  void ShowPanel() {
    bench_ = form_->BenchPanel();
    bench_->SetShown(true);
    line_ = bench_->Panel()->Line();
  }

  test_support::TempDir config_{"quillary-line-panel"};
  test_support::EnvGuard xdg_{"XDG_CONFIG_HOME", config_.path()};
  Bench* bench_ = nullptr;
  LineWidgets line_;
};

TEST_F(LinePanelTest, APtyHasNoModemLinesToShowOrControl) {
  AddPort("COM3");
  CreateWindow();
  ShowPanel();
  // Closed: all disabled.
  EXPECT_FALSE(AnyControlEnabled(line_));
  EXPECT_EQ(Lamps(line_), All(LineControl::kOff));
  for (const QLabel* lamp : line_.lamps) EXPECT_FALSE(lamp->isEnabled());

  OpenPort(u"COM3"_s);
  bench_->Line().Refresh();  // as each poll does
  EXPECT_EQ(Lamps(line_), All(LineControl::kUnavailable));
  for (const QLabel* lamp : line_.lamps) {
    EXPECT_TRUE(lamp->isEnabled());
    EXPECT_FALSE(lamp->toolTip().isEmpty());
  }
  EXPECT_FALSE(AnyControlEnabled(line_));
  // The seed's settings ask for both lines up; a pty has neither to show.
  EXPECT_FALSE(line_.dtr->isChecked());
  EXPECT_FALSE(line_.rts->isChecked());
  // A click that reaches a disabled button does nothing, and says nothing.
  Click(line_.brk);
  EXPECT_FALSE(bench_->Line().Breaking());
  EXPECT_TRUE(dialogs_.Shown().empty());

  Click(form_->CornerButton1);
  EXPECT_EQ(Lamps(line_), All(LineControl::kOff));
  EXPECT_FALSE(AnyControlEnabled(line_));
  EXPECT_TRUE(dialogs_.Shown().empty());
}

class NetLinePanelTest : public LinePanelTest {
 protected:
  void SetUp() override {
    ports_.Link("COM5", server_.Url());
    CreateWindow();
  }
  // SET-CONTROL values the server got from request `from` on.
  std::vector<std::uint8_t> ControlsSince(std::size_t from) {
    std::vector<std::uint8_t> out;
    const auto all = server_.Requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].size() == 2 && all[i][0] == 5) out.push_back(all[i][1]);
    return out;
  }
  bool Has(const std::vector<std::uint8_t>& v, std::uint8_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }

  nettest::ComPortServer server_;
};

TEST_F(NetLinePanelTest, DtrRtsAndBreakReachTheServerAndTheTicksShowWhatItHas) {
  ShowPanel();
  OpenPort(u"COM5"_s);
  ASSERT_TRUE(WaitUntil([&] { return line_.dtr->isEnabled(); }));
  EXPECT_TRUE(line_.rts->isEnabled());
  EXPECT_TRUE(line_.brk->isEnabled());
  // The seed's settings: both lines up.
  EXPECT_TRUE(line_.dtr->isChecked());
  EXPECT_TRUE(line_.rts->isChecked());

  std::size_t mark = server_.Requests().size();
  Click(line_.dtr);
  EXPECT_FALSE(line_.dtr->isChecked());
  EXPECT_EQ(form_->Comm1->DtrControl(), serial::TDtrControl::DtrDisable);
  ASSERT_TRUE(WaitUntil([&] { return Has(ControlsSince(mark), kDtrOff); }));
  mark = server_.Requests().size();
  Click(line_.rts);
  EXPECT_FALSE(line_.rts->isChecked());
  ASSERT_TRUE(WaitUntil([&] { return Has(ControlsSince(mark), kRtsOff); }));

  // A send in the other mode switches XON/XOFF: the block goes again, with
  // the user's lines.
  mark = server_.Requests().size();
  form_->CheckBox1->setChecked(!form_->CheckBox1->isChecked());
  form_->Edit1->setText(u"01 03"_s);
  Click(form_->CornerButton3);
  ASSERT_TRUE(WaitUntil([&] { return Has(ControlsSince(mark), kRtsOff); }));
  const std::vector<std::uint8_t> again = ControlsSince(mark);
  EXPECT_TRUE(Has(again, kDtrOff));
  EXPECT_FALSE(Has(again, kDtrOn) || Has(again, kRtsOn));
  bench_->Line().Refresh();
  EXPECT_FALSE(line_.dtr->isChecked());
  EXPECT_FALSE(line_.rts->isChecked());

  mark = server_.Requests().size();
  Click(line_.dtr);
  EXPECT_TRUE(line_.dtr->isChecked());
  ASSERT_TRUE(WaitUntil([&] { return Has(ControlsSince(mark), kDtrOn); }));

  mark = server_.Requests().size();
  Click(line_.brk);
  EXPECT_TRUE(bench_->Line().Breaking());
  EXPECT_FALSE(line_.brk->isEnabled());  // one break at a time
  ASSERT_TRUE(WaitUntil([&] { return !bench_->Line().Breaking(); }));
  EXPECT_TRUE(line_.brk->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return ControlsSince(mark).size() >= 2; }));
  EXPECT_EQ(ControlsSince(mark), (std::vector<std::uint8_t>{kBreakOn, kBreakOff}));
  EXPECT_TRUE(dialogs_.Shown().empty());

  Click(form_->CornerButton1);
  EXPECT_FALSE(AnyControlEnabled(line_));
  EXPECT_EQ(Lamps(line_), All(LineControl::kOff));
}

TEST_F(NetLinePanelTest, TheServersNotificationsLightTheLamps) {
  ShowPanel();
  OpenPort(u"COM5"_s);
  ASSERT_TRUE(WaitUntil([&] { return Lamps(line_) == All(LineControl::kOff); }));
  const QByteArray on(LineControl::kOn), off(LineControl::kOff);
  const struct {
    std::uint8_t state;
    std::vector<QByteArray> lamps;  // CTS, DSR, RI, DCD
  } steps[] = {
      {kCts | kDeltaCts, {on, off, off, off}},
      {kCts | kDsr | kDeltaDsr, {on, on, off, off}},
      {kCts | kDsr | kRi, {on, on, on, off}},
      {kCd | kDeltaCd | kDeltaCts | kDeltaDsr, {off, off, off, on}},
      {kDeltaCd, {off, off, off, off}},
  };
  for (const auto& s : steps) {
    server_.SendComPort({107, s.state});
    EXPECT_TRUE(WaitUntil([&] { return Lamps(line_) == s.lamps; })) << int(s.state);
  }
  EXPECT_TRUE(dialogs_.Shown().empty());
}

// The component's event, with no poll to stand in for it: a control of its
// own, polling never, sees the carrier at once, and the handler that was
// there before still hears every event, also after the control is gone.
TEST_F(NetLinePanelTest, TheComponentsEventReachesTheLampsAndKeepsTheHandlerBefore) {
  std::vector<serial::DWORD> before;
  form_->Comm1->SetOnModemStateChange(
      [&](serial::TObject*, serial::DWORD event) { before.push_back(event); });
  OpenPort(u"COM5"_s);
  // The read thread sets its mask once it runs: a change before that is not
  // the mask's to report, as on Windows.
  serial::DWORD mask = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return platform::GetCommMask(form_->Comm1->Handle(), &mask) && mask != 0; }));
  QCheckBox dtr, rts;
  QPushButton brk;
  QLabel cts, dsr, ri, dcd;
  const LineWidgets widgets{&dtr, &rts, &brk, {&cts, &dsr, &ri, &dcd}};
  {
    LineControl control(*form_->Comm1, widgets, 0);
    control.SetShown(true);
    ASSERT_EQ(LampOf(&dcd), LineControl::kOff);
    server_.SendComPort({107, kCd | kDeltaCd});
    ASSERT_TRUE(WaitUntil([&] { return !before.empty(); }));
    EXPECT_EQ(before, std::vector<serial::DWORD>{serial::kModemEventCarrier});
    EXPECT_EQ(LampOf(&dcd), LineControl::kOn);
    EXPECT_EQ(LampOf(&cts), LineControl::kOff);
  }
  server_.SendComPort({107, kDeltaCd});
  ASSERT_TRUE(WaitUntil([&] { return before.size() >= 2; }));
  EXPECT_EQ(before,
            (std::vector<serial::DWORD>{serial::kModemEventCarrier, serial::kModemEventCarrier}));
  EXPECT_EQ(LampOf(&dcd), LineControl::kOn);  // no one updates it now
}

// Never shown, the panel leaves the component's handler alone.
TEST_F(NetLinePanelTest, AHiddenPanelJoinsNoHandler) {
  EXPECT_FALSE(form_->Comm1->OnModemStateChange());
  ShowPanel();
  EXPECT_TRUE(form_->Comm1->OnModemStateChange());
}

}  // namespace
