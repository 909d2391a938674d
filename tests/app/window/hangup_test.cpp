// A device that goes away while its port is open (the far end of the pty
// closed, as a pulled adapter): the window closes the port and says so once.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/widgets/circle.h"
#include "platform/testing/faults.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "serial/comm.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kLostCom3 = u"串口 COM3 已断开！"_s;

// Hang-up requests queued for the GUI thread and not yet delivered. The
// queue is taken out and put back in its order; nothing is delivered.
int QueuedHangups() {
  std::vector<platform::MSG> taken;
  platform::MSG msg;
  while (platform::PeekMessageW(&msg, 0, 0, 0, platform::PM_REMOVE)) taken.push_back(msg);
  int hangups = 0;
  for (const platform::MSG& m : taken) {
    if (m.hwnd == 0) {
      platform::PostThreadMessageW(platform::GetCurrentThreadId(), m.message, m.wParam, m.lParam);
      continue;
    }
    if (m.message == serial::PM_HANGUP_REQUEST) ++hangups;
    platform::PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
  }
  return hangups;
}

// Waits, delivering nothing, until `count` hang-ups are queued.
bool WaitForQueuedHangups(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (QueuedHangups() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HangupTest : public ConsoleTest {
 protected:
  void SetUp() override {
    line_ = &AddPort("COM3");
    spare_ = &AddPort("COM4");
    CreateWindow();
    OpenPort("COM3");
    // The opening's marker goes before anything QueuedHangups takes out and
    // puts back: a notice posted meanwhile would otherwise overtake it.
    platform::PumpMessages(0);
    const auto handler = form_->Comm1->OnRequestHangup();
    ASSERT_TRUE(handler);
    form_->Comm1->SetOnRequestHangup([this, handler](serial::TObject* sender) {
      ++notices_;
      handler(sender);
    });
  }
  void ExpectClosed() {
    EXPECT_EQ(form_->Comm1->Handle(), 0u);
    EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
    EXPECT_EQ(form_->Circle1->FillColor(), 0xFF000000u);
    EXPECT_FALSE(form_->Timer1->isActive());
  }
  QtPtyPair* line_ = nullptr;
  QtPtyPair* spare_ = nullptr;
  int notices_ = 0;
};

TEST_F(HangupTest, ClosesThePortWithOneBoxAndReopensWhenTheDeviceIsBack) {
  form_->CheckBox2->setChecked(true);
  Click(form_->CornerButton3);
  ASSERT_TRUE(form_->Timer1->isActive());
  ASSERT_EQ(line_->Read(6).size(), 6);

  line_->CloseMaster();
  // A byte on its way makes the write thread meet the loss as well.
  ASSERT_TRUE(form_->Comm1->WriteCommData("\x01", 1));
  ASSERT_TRUE(WaitForQueuedHangups(2));
  ASSERT_TRUE(WaitUntil([&] { return notices_ == 2 && QueuedHangups() == 0; }));
  ExpectClosed();
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Message, kLostCom3}}));
  EXPECT_TRUE(form_->CheckBox2->isChecked());

  QtPtyPair& back = AddPort("COM3");
  dialogs_.Clear();
  Click(form_->CornerButton3);
  EXPECT_NE(form_->Comm1->Handle(), 0u);
  EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
  EXPECT_EQ(back.Read(6).size(), 6);
  EXPECT_TRUE(form_->Timer1->isActive());
  EXPECT_TRUE(dialogs_.Shown().empty());
  form_->Timer1->stop();
}

TEST_F(HangupTest, ALossDuringTheSendFailureBoxLeavesTheTimerStopped) {
  form_->CheckBox2->setChecked(true);
  bool lost = false;
  dialogs_.OnShow([&] {
    if (lost || dialogs_.Shown().back().text != u"发送失败"_s) return;
    lost = true;
    line_->CloseMaster();
    EXPECT_TRUE(WaitUntil([&] { return form_->Comm1->Handle() == 0; }));
  });
  platform::testing::InjectFault(platform::testing::Service::PostThreadMessage,
                                 platform::ERROR_NOT_ENOUGH_MEMORY, 0, 1);
  Click(form_->CornerButton3);
  platform::testing::ClearFaults();
  ASSERT_TRUE(lost);
  ExpectClosed();
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Message, u"发送失败"_s},
                                                        {DialogKind::Message, kLostCom3}}));
}

// Notices posted before the user closed the port are delivered after it: with
// the port still closed, or once another port has opened. They belong to no
// port that is open now.
class EarlierNoticeTest : public HangupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EarlierNoticeTest, ANoticeOfAnEarlierOpeningDoesNothingAfterClosing) {
  const bool reopened = GetParam();
  line_->CloseMaster();
  ASSERT_TRUE(WaitForQueuedHangups(1));
  Click(form_->CornerButton1);
  if (reopened) {
    Select("COM4");
    Click(form_->CornerButton1);
  }
  ASSERT_TRUE(WaitUntil([&] { return notices_ >= 1 && QueuedHangups() == 0; }));
  EXPECT_TRUE(dialogs_.Shown().empty());
  if (!reopened) {
    ExpectClosed();
    return;
  }
  EXPECT_NE(form_->Comm1->Handle(), 0u);
  EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
  EXPECT_EQ(form_->Circle1->FillColor(), 0xFFFF0000u);
  spare_->Write("x");
  EXPECT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Notices, EarlierNoticeTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "AnotherPortOpened" : "PortStaysClosed";
});

}  // namespace
