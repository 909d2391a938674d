// The "Modbus" tick against quillary-vdev: requests and replies decoded under
// their lines in the view only, a bad CRC flagged in red, and with the tick
// off the view's rows are the plain log's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/log/log_dialogs.h"
#include "app/log/log_render.h"
#include "app/log/store_log_pane.h"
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

// Gives what the view shows, so decode rows are counted along with the log's own. Refresh comes
// first so that lines appended just before the call are laid out before TotalRows is read.
QStringList Rows(LogView& view) {
  view.Refresh();
  QStringList rows;
  for (qint64 r = 0; r < view.TotalRows(); ++r) rows << view.RowText(r);
  return rows;
}

// Reads the log itself rather than the view. Compared with Rows, it shows that decodes are added
// to the display and not to the stored lines.
QStringList StoreLines(const TForm1& form) {
  QStringList lines;
  for (qsizetype i = 0; i < form.Memo1->Count(); ++i) lines << form.Memo1->Line(i);
  return lines;
}

// Gives the first match only, or -1 when no row has the text, which the callers' assertions rule
// out before using the result as an index.
qsizetype RowWith(const QStringList& rows, const QString& part) {
  for (qsizetype r = 0; r < rows.size(); ++r) {
    if (rows[r].contains(part)) return r;
  }
  return -1;
}

int Received(const TForm1& form) {
  int n = 0;
  for (const QString& line : StoreLines(form)) n += line.contains(kReceivedTag) ? 1 : 0;
  return n;
}

// Looks only at what is scrolled into the viewport. The limits accept shades of red, so the
// blended edges of letters may count too: (220, 40, 40) passes, (200, 40, 40) does not.
bool HasRed(LogView& view) {
  const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
    }
  }
  return false;
}

class ModbusViewE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.ready());
    // The port list and the dialog handler are in place before the window is built, so its
    // construction already runs with both.
    qputenv("QUILLARY_PORTS", QByteArray::fromStdString(device_.ports_dir()));
    SetDialogHandler([this](DialogKind, const QString& text) { boxes_ << text; });
    form_ = std::make_unique<TForm1>();
    form_->resize(1000, 700);
    form_->show();
    // findText gives -1 for a missing port, which leaves the box with no selection; the assertion
    // below turns that into a failed setup.
    form_->ComboBox1->setCurrentIndex(form_->ComboBox1->findText(QStringLiteral("COM1")));
    ASSERT_GE(form_->ComboBox1->currentIndex(), 0);
    view_ = static_cast<StoreLogPane*>(form_->Memo1.get())->View();
    ASSERT_NE(view_, nullptr);
  }
  // The window goes first, while the handler that writes to boxes_ is still valid. Both handlers
  // are then cleared because they capture this fixture or a test's locals, which do not outlive
  // the test.
  void TearDown() override {
    form_.reset();
    SetDialogHandler({});
    SetLogDialogs({});
  }
  // Sends the hex frame (the window adds its CRC) and waits for the reply.
  void Exchange(const QString& hex) {
    // Counted before the click, since the log may already hold replies: only a rise above this
    // number means that this request was answered.
    const int before = Received(*form_);
    form_->RadioButton2->setChecked(true);
    form_->Edit1->setText(hex);
    form_->CornerButton3->click();
    ASSERT_TRUE(WaitUntil([&] { return Received(*form_) > before; }));
  }

  // Declared before xdg_, whose initializer takes its path; being destroyed in reverse order, the
  // guard also goes before the directory does.
  const test_support::TempDir config_{"quillary-modbus-view-e2e"};
  const test_support::EnvGuard xdg_{"XDG_CONFIG_HOME", config_.path()};
  vdev::VdevProcess device_;
  QStringList boxes_;
  std::unique_ptr<TForm1> form_;
  // Not owned: it belongs to the window's log pane and is invalid once form_ is reset.
  LogView* view_ = nullptr;
};

TEST_F(ModbusViewE2E, RegistersReadAreDecodedUnderTheirLinesInTheViewOnly) {
  Bench& bench = *form_->BenchPanel();
  bench.SetShown(true);
  BenchPanel& panel = *bench.Panel();
  EXPECT_FALSE(panel.ModbusBox->isChecked());
  // Function 3 at unit 1, starting at 0x0011 = 17, for 2 registers: hence the addresses 17 and 18
  // expected below.
  Exchange(QStringLiteral("01 03 00 11 00 02"));
  // A reply whose last byte was damaged on the way.
  std::vector<std::uint8_t> bad = WithCrc({0x01, 0x03, 0x04, 0x10, 0x11, 0x10, 0x12});
  // XOR with a nonzero value always changes the byte, so the check fails while the length and the
  // data stay as they were.
  bad.back() ^= 0x5A;
  form_->Memo1->AppendTraffic(
      TrafficLine{LocalNowMsecs(), QStringLiteral(":"), LogTag::Received, true,
                  QByteArray(reinterpret_cast<const char*>(bad.data()), qsizetype(bad.size()))});
  // The baseline, taken before the tick is set; the rows must equal it again once the tick is
  // cleared.
  const QStringList plain = Rows(*view_);
  const QStringList lines = StoreLines(*form_);
  ASSERT_FALSE(plain.isEmpty());
  EXPECT_FALSE(plain.join(u'\n').contains(QStringLiteral("CRC")));
  EXPECT_FALSE(HasRed(*view_));

  panel.ModbusBox->click();
  const QStringList noted = Rows(*view_);
  const QString all = noted.join(u'\n');
  // Holding register n reads 0x1000 + n.
  EXPECT_TRUE(all.contains(QStringLiteral(u"地址 17 (0x0011) 值 4113 (0x1011)")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral(u"地址 18 (0x0012) 值 4114 (0x1012)")))
      << all.toStdString();
  EXPECT_EQ(all.count(QStringLiteral(u"CRC 正确")), 2) << all.toStdString();  // request, reply
  EXPECT_EQ(all.count(QStringLiteral(u"CRC 错误")), 1) << all.toStdString();
  // Each decode follows its own line, before the next line begins.
  const qsizetype sent_row = RowWith(noted, kSentTag);
  // The damaged reply carries the same tag but was appended later, so the first match is the
  // device's good reply.
  const qsizetype reply_row = RowWith(noted, kReceivedTag);
  ASSERT_GE(sent_row, 0);
  ASSERT_GT(reply_row, sent_row);
  // The slice stops just before the reply's row: with the request at row 0 and the reply at row 4
  // it holds rows 0 to 3. A match must therefore come from the request's own decode.
  EXPECT_TRUE(noted.mid(sent_row, reply_row - sent_row).join(u'\n').contains(u"CRC 正确"));
  EXPECT_TRUE(HasRed(*view_));

  // Copy, Save and Find see the store's lines only.
  EXPECT_EQ(StoreLines(*form_), lines);
  view_->SelectAll();
  EXPECT_EQ(view_->SelectedText(), lines.join(u'\n'));
  const QString saved = QString::fromStdString(config_.path()) + QStringLiteral("/saved.log");
  // Stands in for the file dialog and answers with the path. It holds saved by reference, so saved
  // has to live until SaveAs returns.
  SetLogDialogs({[&](QWidget*, const QString&, bool) { return saved; }, {}});
  view_->SaveAs();
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_FALSE(text.contains(QStringLiteral("CRC"))) << text.toStdString();
  // Without this, an empty file would pass the check above.
  EXPECT_TRUE(text.contains(lines.last().trimmed().right(20))) << text.toStdString();

  // The tick is kept with the panel's settings.
  EXPECT_TRUE(bench.Model().Settings().modbus);

  panel.ModbusBox->click();
  EXPECT_EQ(Rows(*view_), plain);
  EXPECT_FALSE(HasRed(*view_));
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'|').toStdString();
}

TEST_F(ModbusViewE2E, LinesLoggedWhileTickedAreDecodedAndAClearForgetsTheRequest) {
  Bench& bench = *form_->BenchPanel();
  bench.Panel()->ModbusBox->setChecked(true);
  Exchange(QStringLiteral("01 03 00 05 00 01"));
  QString all = Rows(*view_).join(u'\n');
  EXPECT_TRUE(all.contains(QStringLiteral(u"地址 5 (0x0005) 值 4101 (0x1005)")))
      << all.toStdString();
  form_->CornerButton2->click();  // clears the log
  EXPECT_TRUE(Rows(*view_).isEmpty());
  // A reply with no request in the log is listed by position only.
  const std::vector<std::uint8_t> reply = WithCrc({0x01, 0x03, 0x02, 0x10, 0x05});
  form_->Memo1->AppendTraffic(TrafficLine{
      LocalNowMsecs(), QStringLiteral(":"), LogTag::Received, true,
      QByteArray(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size()))});
  all = Rows(*view_).join(u'\n');
  EXPECT_FALSE(all.contains(QStringLiteral(u"地址 5 ("))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral(u"CRC 正确"))) << all.toStdString();
}

// On a long log the tick's decodes come once every line logged so far is
// read, the panel saying so meanwhile; ticked off, they go at once.
TEST_F(ModbusViewE2E, OnALongLogTheDecodesShowOnceEveryLineIsRead) {
  Bench& bench = *form_->BenchPanel();
  bench.SetShown(true);
  BenchPanel& panel = *bench.Panel();
  Exchange(QStringLiteral("01 03 00 11 00 02"));
  const QStringList lines = StoreLines(*form_);
  for (int i = 0; i < 150; ++i) {
    for (const QString& line : lines) {
      // Lines with neither tag are not traffic, so they are not replayed as frames.
      if (!line.contains(kSentTag) && !line.contains(kReceivedTag)) continue;
      // The bytes follow the last colon, whatever colons stand earlier in the line; fromHex skips
      // the spaces between them.
      const QByteArray hex = QByteArray::fromHex(line.section(u':', -1).toLatin1());
      form_->Memo1->AppendTraffic(
          TrafficLine{LocalNowMsecs(), QStringLiteral(":"),
                      line.contains(kSentTag) ? LogTag::Sent : LogTag::Received, true, hex});
    }
  }
  const QStringList plain = Rows(*view_);
  // The slice has to be small enough for the reading to outlast the click, as the checks right
  // after it expect Noting() to be still true.
  view_->SetNoteSlice(64);

  panel.ModbusBox->click();
  EXPECT_TRUE(view_->Noting());
  EXPECT_TRUE(panel.NotingLabel->isVisibleTo(&panel));
  // Rows refreshes the view, yet no partial decodes may appear while the reading goes on.
  EXPECT_EQ(Rows(*view_), plain);
  ASSERT_TRUE(WaitUntil([&] { return !view_->Noting(); }));
  EXPECT_FALSE(panel.NotingLabel->isVisibleTo(&panel));
  const QString all = Rows(*view_).join(u'\n');
  // One decode from the real exchange and 150 from the copies: a lower count means a reply was
  // missed, a higher one that it was decoded twice.
  EXPECT_EQ(all.count(QStringLiteral(u"地址 18 (0x0012) 值 4114 (0x1012)")), 151)
      << all.left(2000).toStdString();

  // Off, and on again and off while it reads: nothing is left of it.
  panel.ModbusBox->click();
  EXPECT_EQ(Rows(*view_), plain);
  // No wait between the two clicks, so the second one has to cancel a reading still under way.
  panel.ModbusBox->click();
  EXPECT_TRUE(panel.NotingLabel->isVisibleTo(&panel));
  panel.ModbusBox->click();
  EXPECT_FALSE(view_->Noting());
  EXPECT_FALSE(panel.NotingLabel->isVisibleTo(&panel));
  EXPECT_EQ(Rows(*view_), plain);
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'|').toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which picks its platform then. A value
  // already in the environment is kept, so the tests can also be run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
