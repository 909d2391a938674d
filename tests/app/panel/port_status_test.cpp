// The panel's status line over a pty: what it says comes from the open port
// (its settings read back, the bytes it carried), not from the window's lists.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/log/store_log_pane.h"
#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "app/panel/port_status.h"
#include "tests/app/console_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the status text of the panel against a pty whose far end the test holds, so bytes can be
// put in and taken out without a device. Status forces an update and then reads the label, which
// lets most checks run without waiting. Settings and counts are followed through opening, sending,
// closing and opening again, since a send can change the port's flow control and a new opening
// restarts the counts. The last test needs no window and feeds a control block straight to
// SettingsText.
class PortStatusTest : public ConsoleTest {
 protected:
  void SetUp() override {
    // The port is added before the window is created. The pointer refers to the pair AddPort
    // returned and does not own it.
    line_ = &AddPort("COM3");
    CreateWindow();
    bench_ = form_->BenchPanel();
    bench_->SetShown(true);
  }
  QString Status() {
    bench_->Status().Update();
    return bench_->Panel()->StatusLabel->text();
  }
  void Send(const QString& text, bool hex) {
    // The mode is set before the text and the click, so the send goes out in the mode asked for
    // and not the one left by an earlier call.
    form_->CheckBox1->setChecked(hex);
    (hex ? form_->RadioButton2 : form_->RadioButton1)->setChecked(true);
    form_->Edit1->setText(text);
    Click(form_->CornerButton3);
  }

  test_support::TempDir config_{"quillary-port-status"};
  test_support::EnvGuard xdg_{"XDG_CONFIG_HOME", config_.path()};
  QtPtyPair* line_ = nullptr;
  Bench* bench_ = nullptr;
};

TEST_F(PortStatusTest, NamesThePortItsDeviceAndTheSettingsReadBack) {
  EXPECT_EQ(Status(), QStringLiteral(u"串口未打开"));
  OpenPort("COM3");
  const QString status = Status();
  EXPECT_TRUE(status.contains(QStringLiteral(u"COM3："))) << status.toStdString();
  // One joined string, so the device path has to follow the port's name directly.
  EXPECT_TRUE(
      status.contains(QStringLiteral(u"COM3：") + QString::fromStdString(line_->SlavePath())))
      << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral(u"9600 8N1, 无流控"))) << status.toStdString();
  EXPECT_FALSE(status.contains(QStringLiteral(u"下次打开"))) << status.toStdString();
  // A text send switches XON/XOFF on at the port; the line says so only
  // because it reads the port back.
  Send(QStringLiteral("a"), false);
  EXPECT_TRUE(Status().contains(QStringLiteral(u"9600 8N1, XON/XOFF"))) << Status().toStdString();
  Click(form_->CornerButton1);
  EXPECT_EQ(Status(), QStringLiteral(u"串口未打开"));
}

TEST_F(PortStatusTest, CountsBytesEachWaySinceTheOpening) {
  OpenPort("COM3");
  line_->Write(QByteArray("hello"));
  ASSERT_TRUE(WaitUntil([&] {
    // Reads the label itself and not Status(), so the count has to arrive by the panel's own
    // updating.
    return bench_->Panel()->StatusLabel->text().contains(QStringLiteral(u"接收 5 字节"));
  })) << bench_->Panel()->StatusLabel->text().toStdString();
  Send(QStringLiteral("01 02"), true);  // the window adds two CRC bytes
  // Two typed bytes and two CRC bytes make the four read here and the four counted as sent below.
  EXPECT_EQ(line_->Read(4).size(), 4);
  EXPECT_TRUE(Status().contains(QStringLiteral(u"发送 4 字节"))) << Status().toStdString();
  EXPECT_TRUE(Status().contains(QStringLiteral(u"字节/秒"))) << Status().toStdString();
  // Closing and opening again starts the counts from zero.
  Click(form_->CornerButton1);
  OpenPort("COM3");
  // The counts stood at 5 received and 4 sent before the close, so zeros here can only come from a
  // restart.
  EXPECT_TRUE(Status().contains(QStringLiteral(u"接收 0 字节（0 字节/秒），发送 0 字节")))
      << Status().toStdString();
}

TEST_F(PortStatusTest, ListsChangedWhileOpenTakeEffectAtTheNextOpening) {
  OpenPort("COM3");
  // Each case moves one list away from 9600 8N1, so exactly one part of the expected text differs:
  // even parity alone gives 9600 8E1.
  const struct {
    QComboBox* list;
    QString choice;
    QString lists;
  } cases[] = {
      {form_->ComboBox2, QStringLiteral("115200"), QStringLiteral("115200 8N1")},
      {form_->ComboBox3, QStringLiteral("7"), QStringLiteral("9600 7N1")},
      {form_->ComboBox4, QStringLiteral(u"偶"), QStringLiteral("9600 8E1")},
      {form_->ComboBox5, QStringLiteral("2"), QStringLiteral("9600 8N2")},
  };
  for (const auto& c : cases) {
    const int before = c.list->currentIndex();
    c.list->setCurrentIndex(c.list->findText(c.choice));
    const QString status = Status();
    // The comma ties the match to the open port's settings, which flow control follows; the port
    // must still show its old values.
    EXPECT_TRUE(status.contains(QStringLiteral(u"9600 8N1,"))) << status.toStdString();
    EXPECT_TRUE(status.contains(c.lists + QStringLiteral(u" 在下次打开串口时生效")))
        << status.toStdString();
    c.list->setCurrentIndex(before);
    // Putting the list back removes the notice, so it reflects a present difference and not that a
    // list was once touched.
    EXPECT_FALSE(Status().contains(QStringLiteral(u"下次打开"))) << Status().toStdString();
  }
  // This time the change is left in place over a close and an opening, after which port and lists
  // agree again and the notice is gone.
  form_->ComboBox2->setCurrentIndex(form_->ComboBox2->findText(QStringLiteral("115200")));
  Click(form_->CornerButton1);
  OpenPort("COM3");
  EXPECT_TRUE(Status().contains(QStringLiteral(u"115200 8N1, 无流控"))) << Status().toStdString();
  EXPECT_FALSE(Status().contains(QStringLiteral(u"下次打开"))) << Status().toStdString();
}

TEST_F(PortStatusTest, ShowsTheRecordingFile) {
  OpenPort("COM3");
  EXPECT_FALSE(Status().contains(QStringLiteral(u"记录到"))) << Status().toStdString();
  const QString path = QString::fromStdString(config_.path()) + QStringLiteral("/rec.log");
  // Recording is started on the log pane itself, so the memo must really be a StoreLogPane; the
  // cast gives null otherwise.
  auto* pane = dynamic_cast<StoreLogPane*>(form_->Memo1.get());
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->StartRecording(path));
  EXPECT_TRUE(Status().contains(QStringLiteral(u"记录到 ") + path)) << Status().toStdString();
  // The path must leave the status once recording stops, even though the port stays open.
  pane->Recorder().Stop();
  EXPECT_FALSE(Status().contains(QStringLiteral(u"记录到"))) << Status().toStdString();
}

TEST(SettingsText, DescribesWhatTheControlBlockHolds) {
  // Zeroed first, so each flow-control flag not set below is off.
  platform::DCB dcb{};
  dcb.BaudRate = 19200;
  dcb.ByteSize = 7;
  dcb.Parity = platform::ODDPARITY;
  dcb.StopBits = platform::ONE5STOPBITS;
  dcb.fOutxCtsFlow = 1;
  // Baud rate, then data bits, parity letter and stop bits run together: 19200, 7, O, 1.5. The CTS
  // output flag alone is enough for RTS/CTS.
  EXPECT_EQ(SettingsText(dcb), QStringLiteral("19200 7O1.5, RTS/CTS"));
  // Cleared before fInX is set, so each flow-control name is tested with a single flag on.
  dcb.fOutxCtsFlow = 0;
  dcb.fInX = 1;
  dcb.Parity = platform::SPACEPARITY;
  dcb.StopBits = platform::TWOSTOPBITS;
  EXPECT_EQ(SettingsText(dcb), QStringLiteral("19200 7S2, XON/XOFF"));
}

}  // namespace
