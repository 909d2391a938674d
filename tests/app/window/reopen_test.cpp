// A port whose device goes away and comes back: with "Reopen when the device
// returns" the console waits without a box and opens it again through the
// open handler, auto-send resumed; the wait ends when the user chooses
// another port, clicks, or unticks. "Port events in the log" logs each step.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/log/log_render.h"
#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "platform/win/messages.h"
#include "tests/app/console_fixture.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

namespace fs = std::filesystem;

const QByteArray kFrame("\x01\x03\x00\x11\x00\x01", 6);  // the input line's frame, no CRC

// COM3 leads to its device through a link of the test's own, as
// /dev/serial/by-id does: the link goes with the device and comes back with
// it, on another pty. It is gone before the far end closes, so the console
// never opens a pty number that another test may have been given since.
class ReopenTest : public ConsoleTest {
 protected:
  ReopenTest() : dev_("quillary-reopen"), link_(dev_.path() + "/usb-FTDI_A-port0") {}
  void SetUp() override {
    far_ = std::make_unique<QtPtyPair>();
    fs::create_symlink(far_->SlavePath(), link_);
    ports_.Link("COM3", link_);
    AddPort("COM4");
    CreateWindow();
  }
  void StartAutoSend() {
    form_->CheckBox2->setChecked(true);
    Click(form_->CornerButton3);
    ASSERT_TRUE(form_->Timer1->isActive());
    ASSERT_EQ(far_->Read(6), kFrame);
  }
  // Unplugged: the port hangs up and is closed.
  void Unplug() {
    fs::remove(link_);
    far_->CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return form_->Comm1->Handle() == 0; }));
  }
  // The loss reaches the write thread and ends it while the window has
  // heard nothing of it yet: no event is delivered here. The thread posts
  // the hang-up just before it stops taking bytes, so its post wakes the
  // wait; the short bound covers a post that the peek already saw.
  void LoseTheLineUnheard() {
    fs::remove(link_);
    far_->CloseMaster();
    const std::uint8_t byte = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      platform::MSG queued;
      platform::PeekMessageW(&queued, 0, 0, 0, platform::PM_NOREMOVE);
      if (!form_->Comm1->WriteCommData(&byte, 1)) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the write thread never ended";
      platform::MsgWaitForMultipleObjects(0, nullptr, platform::FALSE, 10, platform::QS_ALLINPUT);
    }
  }
  void Plug() {
    far_ = std::make_unique<QtPtyPair>();
    const std::string next = link_ + ".new";
    fs::create_symlink(far_->SlavePath(), next);
    fs::rename(next, link_);  // at once, as udev makes it
  }
  QStringList EventLines() const {
    QStringList lines;
    for (qsizetype i = 0; i < form_->Memo1->Count(); ++i) {
      const QString line = form_->Memo1->Line(i);
      if (line.size() > 26 && line.mid(26).startsWith(kEventTag)) lines << line;
    }
    return lines;
  }

  test_support::TempDir dev_;
  const std::string link_;
  std::unique_ptr<QtPtyPair> far_;
};

TEST_F(ReopenTest, ReopensWhenTheDeviceReturnsAndResumesAutoSend) {
  form_->SetReopenOnReturn(true);
  form_->SetPortEventsInLog(true);
  QSignalSpy hung_up(form_.get(), &TForm1::portHungUp);
  QSignalSpy reopened(form_.get(), &TForm1::portReopened);
  OpenPort(u"COM3"_s);
  StartAutoSend();

  Unplug();
  EXPECT_TRUE(form_->WaitingForReturn());
  EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
  EXPECT_FALSE(form_->Timer1->isActive());
  ASSERT_EQ(hung_up.count(), 1);
  EXPECT_EQ(hung_up[0], (QVariantList{u"COM3"_s, true}));
  EXPECT_EQ(reopened.count(), 0);

  // Reopened with the lists and the input line as they stand then.
  form_->ComboBox2->setCurrentText(u"115200"_s);
  form_->Edit1->setText(u"01 06 00 01 00 2A"_s);
  Plug();
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return form_->Comm1->Handle() != 0; }));
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - back);
  std::printf("reopened %lld ms after the device returned\n", (long long)delay.count());
  EXPECT_FALSE(form_->WaitingForReturn());
  EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
  EXPECT_EQ(form_->ComboBox1->currentText(), u"COM3"_s);
  EXPECT_EQ(form_->Comm1->BaudRate(), 115200u);
  EXPECT_TRUE(form_->Timer1->isActive());
  ASSERT_EQ(reopened.count(), 1);
  EXPECT_EQ(reopened[0][0].toString(), u"COM3"_s);
  // The next tick sends to the new far end.
  QByteArray sent;
  EXPECT_TRUE(WaitUntil([&] { return (sent += far_->Drain()).size() >= 6; }));
  EXPECT_EQ(sent.left(6), QByteArray("\x01\x06\x00\x01\x00\x2A", 6));
  form_->Timer1->stop();
  EXPECT_TRUE(dialogs_.Shown().empty());

  Click(form_->CornerButton1);
  const QStringList events = EventLines();
  const QString said[] = {u"串口 COM3 已打开"_s, u"串口 COM3 已断开"_s, u"串口 COM3 已重新打开"_s,
                          u"串口 COM3 已关闭"_s};
  ASSERT_EQ(events.size(), qsizetype(std::size(said))) << events.join(u'\n').toStdString();
  for (size_t i = 0; i < std::size(said); ++i)
    EXPECT_TRUE(IsLogLine(events[qsizetype(i)], kEventTag, said[i]));
}

TEST_F(ReopenTest, WithTheSettingOffAHangUpGivesTodaysBox) {
  EXPECT_FALSE(form_->ReopenOnReturn());
  EXPECT_FALSE(form_->PortEventsInLog());
  QSignalSpy hung_up(form_.get(), &TForm1::portHungUp);
  OpenPort(u"COM3"_s);
  StartAutoSend();
  const qsizetype logged = form_->Memo1->Count();
  Unplug();
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Message, u"串口 COM3 已断开！"_s}}));
  EXPECT_FALSE(form_->WaitingForReturn());
  ASSERT_EQ(hung_up.count(), 1);
  EXPECT_EQ(hung_up[0], (QVariantList{u"COM3"_s, false}));
  EXPECT_EQ(form_->Memo1->Count(), logged);
  EXPECT_TRUE(EventLines().isEmpty());
}

// A send into a line just lost fails before the window has heard of the
// loss. Waiting for the device, the window shows no box for either; without
// the setting, today's two boxes, the send's first.
TEST_F(ReopenTest, ASendIntoALineJustLostGivesNoBoxWhileTheWindowWaits) {
  for (const bool reopen : {true, false}) {
    SCOPED_TRACE(reopen ? "reopening" : "not reopening");
    form_->SetReopenOnReturn(reopen);
    OpenPort(u"COM3"_s);
    dialogs_.Clear();
    LoseTheLineUnheard();
    Click(form_->CornerButton3);
    ASSERT_TRUE(WaitUntil([&] { return form_->Comm1->Handle() == 0; }));
    EXPECT_EQ(form_->WaitingForReturn(), reopen);
    const std::vector<ShownDialog> today = {{DialogKind::Message, u"发送失败"_s},
                                            {DialogKind::Message, u"串口 COM3 已断开！"_s}};
    EXPECT_EQ(dialogs_.Shown(), reopen ? std::vector<ShownDialog>{} : today);
    form_->SetReopenOnReturn(false);
    Plug();
  }
}

// Events logged, no reopening asked for: the hang-up is a line and the box
// is today's.
TEST_F(ReopenTest, EventsWithoutReopeningAreLinesBesideTheBox) {
  form_->SetPortEventsInLog(true);
  OpenPort(u"COM3"_s);
  Unplug();
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Message, u"串口 COM3 已断开！"_s}}));
  const QStringList events = EventLines();
  ASSERT_EQ(events.size(), 2);
  EXPECT_TRUE(IsLogLine(events[0], kEventTag, u"串口 COM3 已打开"_s));
  EXPECT_TRUE(IsLogLine(events[1], kEventTag, u"串口 COM3 已断开"_s));
}

TEST_F(ReopenTest, TheUsersChoiceClickOrUntickEndsTheWait) {
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<ShownDialog> boxes;
  } cases[] = {
      {"another port chosen", [this] { Select(u"COM4"_s); }, {}},
      {"unticked", [this] { form_->SetReopenOnReturn(false); }, {}},
      // The device is away: the user's own opening fails as any would.
      {"the user's click",
       [this] { Click(form_->CornerButton1); },
       {{DialogKind::Error, u"Error opening serial port."_s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (form_->CornerButton1->text() != u"打开串口"_s) Click(form_->CornerButton1);
    form_->SetReopenOnReturn(true);
    OpenPort(u"COM3"_s);
    QSignalSpy waiting(form_.get(), &TForm1::waitingForReturnChanged);
    Unplug();
    ASSERT_TRUE(form_->WaitingForReturn());
    dialogs_.Clear();
    c.act();
    EXPECT_FALSE(form_->WaitingForReturn());
    EXPECT_EQ(waiting.count(), 2);
    EXPECT_EQ(dialogs_.Shown(), c.boxes);
    Plug();
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Comm1->Handle(), 0u);
  }
}

// Another port chosen while this one was open: nothing would be reopened,
// so the loss is said as today.
TEST_F(ReopenTest, ALossWhileAnotherPortIsChosenIsSaidAsToday) {
  form_->SetReopenOnReturn(true);
  OpenPort(u"COM3"_s);
  Select(u"COM4"_s);
  Unplug();
  EXPECT_FALSE(form_->WaitingForReturn());
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Message, u"串口 COM3 已断开！"_s}}));
}

// The panel's ticks, off by default, are the window's settings: ticked, a
// hang-up waits for the device and logs its steps; unticked, neither.
TEST_F(ReopenTest, ThePanelsTicksTurnReopeningAndEventLinesOnAndOff) {
  Bench* bench = form_->BenchPanel();
  bench->SetShown(true);
  BenchPanel* panel = bench->Panel();
  EXPECT_FALSE(panel->ReopenBox->isChecked());
  EXPECT_FALSE(panel->EventsBox->isChecked());
  EXPECT_FALSE(panel->WaitingLabel->isVisibleTo(panel));
  Click(panel->ReopenBox);
  Click(panel->EventsBox);
  EXPECT_TRUE(form_->ReopenOnReturn());
  EXPECT_TRUE(form_->PortEventsInLog());

  OpenPort(u"COM3"_s);
  Unplug();
  EXPECT_TRUE(form_->WaitingForReturn());
  EXPECT_TRUE(panel->WaitingLabel->isVisibleTo(panel));
  Plug();
  ASSERT_TRUE(WaitUntil([&] { return form_->Comm1->Handle() != 0; }));
  EXPECT_FALSE(panel->WaitingLabel->isVisibleTo(panel));
  EXPECT_TRUE(dialogs_.Shown().empty());
  ASSERT_EQ(EventLines().size(), 3) << EventLines().join(u'\n').toStdString();
  EXPECT_TRUE(IsLogLine(EventLines()[2], kEventTag, u"串口 COM3 已重新打开"_s));

  // Unticked: the closing is no line, and the next loss is today's box.
  Click(panel->EventsBox);
  Click(form_->CornerButton1);
  EXPECT_EQ(EventLines().size(), 3);
  Click(panel->ReopenBox);
  EXPECT_FALSE(form_->ReopenOnReturn());
  OpenPort(u"COM3"_s);
  Unplug();
  EXPECT_FALSE(form_->WaitingForReturn());
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Message, u"串口 COM3 已断开！"_s}}));
  EXPECT_EQ(EventLines().size(), 3);
}

}  // namespace

// A sequence running when the device goes away waits with it: nothing is
// sent to the dead line, and it goes on at the new far end with the frame
// after the last one sent. A wait that ends without a reopening stops it.
TEST_F(ReopenTest, ASequenceWaitsForTheDeviceAndGoesOnWhenItIsReopened) {
  Bench* bench = form_->BenchPanel();
  bench->SetShown(true);
  const QByteArray first("\x01\x03\x00\x00\x00\x01", 6), second("\x01\x03\x00\x05\x00\x02", 6);
  bench->Model().AddFrame({u"a"_s, u"01 03 00 00 00 01"_s, true, false, true});
  bench->Model().AddFrame({u"b"_s, u"01 03 00 05 00 02"_s, true, false, true});
  SequenceOptions options;
  options.gap_ms = 50;
  options.repeat = SequenceRepeat::kUntilStopped;
  bench->Model().SetSequence(options);
  form_->SetReopenOnReturn(true);
  OpenPort(u"COM3"_s);

  bench->StartSequence();
  SequenceRunner& run = bench->Sequence();
  ASSERT_TRUE(run.Running());
  QByteArray sent;
  ASSERT_TRUE(WaitUntil([&] { return (sent += far_->Drain()).size() >= 6; }));
  EXPECT_EQ(sent.left(6), first);

  Unplug();
  ASSERT_TRUE(form_->WaitingForReturn());
  EXPECT_TRUE(run.Running());
  EXPECT_TRUE(run.Held());
  const size_t next = run.Plan().Next();
  EXPECT_TRUE(dialogs_.Shown().empty());

  Plug();
  ASSERT_TRUE(WaitUntil([&] { return form_->Comm1->Handle() != 0; }));
  EXPECT_FALSE(run.Held());
  ASSERT_TRUE(run.Running());
  sent.clear();
  ASSERT_TRUE(WaitUntil([&] { return (sent += far_->Drain()).size() >= 12; }));
  // Whole frames, starting where it was held.
  EXPECT_EQ(sent.left(6), next == 0 ? first : second);
  EXPECT_EQ(sent.mid(6, 6), next == 0 ? second : first);
  EXPECT_TRUE(dialogs_.Shown().empty());

  // Held again, and the wait ended by the user's untick: stopped, with why.
  Unplug();
  ASSERT_TRUE(run.Held());
  form_->SetReopenOnReturn(false);
  ASSERT_TRUE(WaitUntil([&] { return !run.Running(); }));
  EXPECT_FALSE(run.Held());
  EXPECT_EQ(bench->Panel()->MessageLabel->text(), u"串口没有重新打开，序列已停止"_s);
  Plug();
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->Comm1->Handle(), 0u);
}
