// The real window against quillary-vdev: the default frame with CRC-16 gets
// the register's answer, a wrong check value gets none, and echo mode sends
// text back unchanged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <memory>

#include "app/log/log_render.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/reference_reply.h"
#include "tests/tools/test_crc.h"
#include "tools/vdev/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

QString HexRendering(const Bytes& bytes) {
  QString text;
  for (std::uint8_t b : bytes) text += QStringLiteral("%1 ").arg(b, 2, 16, QChar(u'0')).toUpper();
  return text;
}

class WindowE2E : public testing::Test {
 protected:
  void Start(std::vector<std::string> vdev_args) {
    device_ = std::make_unique<vdev::VdevProcess>(std::move(vdev_args));
    ASSERT_TRUE(device_->ready());
  }
  void OpenWindow() {
    qputenv("QUILLARY_PORTS", QByteArray::fromStdString(device_->ports_dir()));
    SetDialogHandler([this](DialogKind, const QString& text) { dialogs_ << text; });
    form_ = std::make_unique<TForm1>();
    int index = form_->ComboBox1->findText(QStringLiteral("COM1"));
    ASSERT_GE(index, 0) << "the virtual port is not listed";
    form_->ComboBox1->setCurrentIndex(index);
  }
  void TearDown() override {
    if (form_) form_->close();
    form_.reset();
    SetDialogHandler({});
    EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u'|').toStdString();
  }

  // Clicks "发送" and returns the data of the lines logged with `tag` after
  // it, once `done` holds for them or after `wait_ms`. With `clicks` above
  // one, a click after which nothing came is repeated: a loaded machine can
  // hold the console between two bytes of a frame past the device's frame
  // gap, and the device rightly drops the cut frame.
  QString Send(const QString& tag, int wait_ms, const std::function<bool(const QString&)>& done,
               int clicks = 1) {
    QString data;
    for (int click = 0; click < clicks && data.isEmpty(); ++click) {
      last_click_ = form_->Memo1->Count();
      form_->CornerButton3->click();
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < wait_ms) {
        QApplication::processEvents();
        data = LoggedAfter(last_click_, tag);
        if (done && done(data)) break;
        QThread::msleep(10);
      }
    }
    return data;
  }
  QString LoggedAfter(qsizetype first, const QString& tag) const {
    QString data;
    for (qsizetype i = first; i < form_->Memo1->Count(); ++i) {
      QString line = form_->Memo1->Line(i);
      qsizetype at = line.indexOf(tag);
      if (at >= 0) data += line.mid(at + tag.size());
    }
    return data;
  }

  std::unique_ptr<vdev::VdevProcess> device_;
  std::unique_ptr<TForm1> form_;
  QStringList dialogs_;
  qsizetype last_click_ = 0;  // the log's length before Send's last click
};

TEST_F(WindowE2E, DefaultFrameWithCrcGetsTheRegisterAndBadCheckValueGetsNothing) {
  Start({});
  Bytes reference = ReferenceReply(device_->link_path(), {0x01, 0x03, 0x00, 0x11, 0x00, 0x01});
  ASSERT_EQ(reference.size(), 7u);
  EXPECT_EQ(Bytes(reference.begin(), reference.begin() + 5), (Bytes{0x01, 0x03, 0x02, 0x10, 0x11}));
  EXPECT_EQ(reference, WithCrc({0x01, 0x03, 0x02, 0x10, 0x11}));
  OpenWindow();

  ASSERT_EQ(form_->Edit1->text(), QStringLiteral("01 03 00 11 00 01"));
  form_->RadioButton2->setChecked(true);
  const QString expected = HexRendering(reference);
  const auto answered = [&](const QString& data) { return data.size() >= expected.size(); };
  EXPECT_EQ(Send(kReceivedTag, 5000, answered, 5), expected);
  EXPECT_EQ(LoggedAfter(last_click_, kSentTag), QStringLiteral("01 03 00 11 00 01 D4 0F "));

  form_->RadioButton1->setChecked(true);
  form_->Edit1->setText(QStringLiteral("01 03 00 11 00 01 00 00"));
  EXPECT_EQ(Send(kReceivedTag, 1500, nullptr), QString()) << "a wrong check value was answered";
  EXPECT_EQ(LoggedAfter(last_click_, kSentTag), QStringLiteral("01 03 00 11 00 01 00 00 "));

  // Still listening: the bad frame cost nothing but its own answer.
  form_->RadioButton2->setChecked(true);
  form_->Edit1->setText(QStringLiteral("01 03 00 11 00 01"));
  EXPECT_EQ(Send(kReceivedTag, 5000, answered, 5), expected);
}

TEST_F(WindowE2E, EchoModeReturnsTextWithZeroAndFFBytes) {
  Start({"--echo"});
  OpenWindow();
  form_->CheckBox1->setChecked(false);
  // Each byte a code unit: 0x00, 0x0D and 0xFF inside, never at the ends
  // (the input is trimmed there).
  const QString text = QStringLiteral("A") + QChar(0x00) + QStringLiteral("B") + QChar(0x0D) +
                       QChar(0xFF) + QStringLiteral("~z");
  form_->Edit1->setText(text);
  QString back =
      Send(kReceivedTag, 20000, [&](const QString& d) { return d.size() >= text.size(); });
  EXPECT_EQ(LoggedAfter(last_click_, kSentTag), text);
  EXPECT_EQ(back, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window reads the bench panel's settings: never the user's.
  const test_support::TempDir config("quillary-config");
  const test_support::EnvGuard xdg("XDG_CONFIG_HOME", config.path());
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
