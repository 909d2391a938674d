// A sequence of three saved Modbus requests, each sent after the reply to the
// one before, against quillary-vdev: three frames out, three replies logged,
// in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/log/log_render.h"
#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "tests/app/console_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/test_crc.h"
#include "tools/vdev/harness.h"

namespace {

// Runs the real form and panel against a simulated Modbus device in its own process and compares
// the log with frames computed here. The device and environment are set up first, then the form is
// built, three requests are saved and ticked, and Start sends them one by one as replies arrive.
// Rendered writes bytes the way the log shows hex, and Logged pulls the text after a tag out of
// Memo1, so expected and actual lists compare directly.
QString Rendered(const std::vector<std::uint8_t>& bytes) {
  QString text;
  for (std::uint8_t b : bytes) text += QStringLiteral("%1 ").arg(b, 2, 16, QChar(u'0')).toUpper();
  return text;
}

// The data of the lines with `tag`, in order.
QStringList Logged(const TForm1& form, const QString& tag) {
  QStringList data;
  for (qsizetype i = 0; i < form.Memo1->Count(); ++i) {
    const QString line = form.Memo1->Line(i);
    const qsizetype at = line.indexOf(tag);
    // Lines without the tag, such as spacers and those of the other direction, are skipped, so
    // sent and received lines can be checked separately.
    if (at >= 0) data << line.mid(at + tag.size());
  }
  return data;
}

TEST(SequenceE2E, ThreeRequestsAfterEachReplyGetThreeRepliesLogged) {
  const test_support::TempDir config("quillary-sequence-e2e");
  // Set before the form exists, so that the panel's settings are looked for in the temporary
  // folder and not in the user's own.
  const test_support::EnvGuard xdg("XDG_CONFIG_HOME", config.path());
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  qputenv("QUILLARY_PORTS", QByteArray::fromStdString(device.ports_dir()));
  QStringList boxes;
  SetDialogHandler([&](DialogKind, const QString& text) { boxes << text; });
  TForm1 form;
  form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("COM1")));
  ASSERT_GE(form.ComboBox1->currentIndex(), 0);
  Bench& bench = *form.BenchPanel();
  BenchPanel& panel = *bench.Panel();
  bench.SetShown(true);

  std::vector<std::vector<std::uint8_t>> replies;
  QStringList requests;
  for (std::uint8_t address : {0x11, 0x12, 0x13}) {
    form.Edit1->setText(QStringLiteral("01 03 00 %1 00 01").arg(address, 2, 16, QChar(u'0')));
    // Chosen before the save, because the saved frame takes its check mode along; the expected
    // request therefore ends in the CRC that WithCrc adds.
    form.RadioButton2->setChecked(true);
    panel.SaveButton->click();
    panel.FrameList->item(panel.FrameList->count() - 1)->setCheckState(Qt::Checked);
    // For address 0x11 the request is 01 03 00 11 00 01 plus CRC, and the reply below is 01 03 02
    // 10 11 plus CRC: two data bytes holding 0x1011.
    requests << Rendered(WithCrc({0x01, 0x03, 0x00, address, 0x00, 0x01}));
    // Holding register n reads 0x1000 + n.
    replies.push_back(WithCrc({0x01, 0x03, 0x02, 0x10, address}));
  }
  form.Edit1->setText(QStringLiteral("01 06 00 00 00 00"));  // not part of it
  panel.AfterReplyBox->setChecked(true);
  // Ten seconds is a limit for a slow machine, not a delay: with a gap of 0 the next request
  // follows its reply directly.
  panel.TimeoutSpin->setValue(10000);
  panel.GapSpin->setValue(0);
  panel.StartButton->click();  // opens the port, as "发送" would
  ASSERT_TRUE(WaitUntil([&] { return !bench.Sequence().Running(); }))
      << panel.ProgressLabel->text().toStdString();
  EXPECT_TRUE(panel.MessageLabel->text().contains(QStringLiteral(u"序列完成")))
      << panel.MessageLabel->text().toStdString();
  EXPECT_EQ(Logged(form, kSentTag), requests);
  QStringList want;
  for (const auto& reply : replies) want << Rendered(reply);
  EXPECT_EQ(Logged(form, kReceivedTag), want);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
  // The handler refers to the local list of texts, so it is taken out before that list goes away.
  SetDialogHandler({});
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the default must be in
  // place before; a platform chosen by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
