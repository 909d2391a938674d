// Renders the window offscreen to quillary-window.png in the build folder,
// so that its look can be checked by eye.
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "app/log/log_render.h"
#include "app/widgets/circle.h"
#include "tests/app/console_fixture.h"

namespace {

using ScreenshotTest = ConsoleTest;

TEST_F(ScreenshotTest, SavesTheWindowAsAPicture) {
  AddPort("COM3");
  AddPort("COM5");
  CreateWindow();
  form_->ComboBox1->setCurrentIndex(0);
  Click(form_->CornerButton1);  // open, so the indicator shows red
  const qint64 now = LocalMsecs(QDateTime::currentDateTime());
  form_->Memo1->AppendTraffic(
      {now, ":", LogTag::Sent, true, QByteArray("\x01\x03\x00\x11\x00\x01\xD4\x0F", 8)});
  form_->Memo1->AppendTraffic({now + 35, ":", LogTag::Received, true, QByteArray(120, '\x5A')});
  form_->Memo1->AppendSpacer();
  form_->show();
  ASSERT_TRUE(WaitUntil([&] { return form_->isVisible(); }));
  // The log repaints on its own timer; let it draw before grabbing.
  const qint64 until = QDateTime::currentMSecsSinceEpoch() + 200;
  WaitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > until; });
  const QPixmap shot = form_->grab();
  EXPECT_EQ(shot.size(), QSize(640, 487));
  ASSERT_TRUE(shot.save(QStringLiteral("quillary-window.png")));
  // The Chinese captions drew something: the label's box is not blank.
  const QImage label = form_->Label2->grab().toImage();
  int dark = 0;
  for (int y = 0; y < label.height(); ++y) {
    for (int x = 0; x < label.width(); ++x) dark += label.pixelColor(x, y).lightness() < 128;
  }
  EXPECT_GT(dark, 20);
}

}  // namespace
