// The bench panel driven as a person would: shown and hidden with F2 and the
// log's menu, frames saved, renamed, reordered and sent, the keys of the
// input line, the auto-send interval, sequences, and the window left exactly
// as the seed's once the panel is hidden again.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/log/log_render.h"
#include "app/log/log_view.h"
#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "tests/app/console_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// fromHex skips characters that are not hex digits, so the text may be spaced or not.
QByteArray Hex(const char* hex) {
  return QByteArray::fromHex(hex);
}

// Each test gets its own configuration directory through XDG_CONFIG_HOME, set when the fixture is
// constructed and therefore before SetUp creates the window that looks for its settings.
class PanelTest : public ConsoleTest {
 protected:
  void SetUp() override {
    line_ = &AddPort("COM3");
    CreateWindow();
  }
  // Looked up on every use because Restart replaces the window: a reference kept from before it
  // would point into the destroyed one.
  Bench& B() { return *form_->BenchPanel(); }
  BenchPanel& P() { return *B().Panel(); }
  QString SettingsPath() const {
    return QString::fromStdString(config_.path()) + "/quillary/panel.json";
  }
  // The old window is destroyed completely before the new one is created, so whatever it saves on
  // closing is there to be loaded. The configuration directory stays the same.
  void Restart() {
    form_.reset();
    CreateWindow();
  }
  // Shortcuts answer only in the active window.
  void ShowActive() {
    // The assertion in here leaves only this helper when it fails; the calling test carries on.
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  void Type(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, key, mods);
  }
  void SetFrame(const QString& text, bool hex, bool crc) {
    form_->Edit1->setText(text);
    form_->CheckBox1->setChecked(hex);
    (crc ? form_->RadioButton2 : form_->RadioButton1)->setChecked(true);
  }
  // Goes through the input controls and the button, so a saved frame is whatever the controls
  // hold, and they still hold it afterwards.
  void Save(const QString& text, bool hex, bool crc) {
    SetFrame(text, hex, crc);
    Click(P().SaveButton);
  }
  // Everything the line got up to and including a marker frame sent now,
  // minus the marker: what went out before it, once nothing else can come.
  QByteArray SentBeforeMarker() {
    // Bytes keep their order on the line, so once the marker arrives anything sent earlier has
    // arrived too, and no fixed wait is needed to show that nothing was sent. It overwrites the
    // input controls and counts as a sent frame, which the history test relies on.
    SetFrame(u"7E 7E 7E"_s, true, false);
    Click(form_->CornerButton3);
    QByteArray got;
    EXPECT_TRUE(WaitUntil([&] {
      got += line_->Drain();
      return got.endsWith(Hex("7E7E7E"));
    }));
    return got.chopped(3);
  }
  // Waits for at least `count` bytes and returns all it drained, which may be more. Drained bytes
  // are gone from the line, so a later SentBeforeMarker does not see them.
  QByteArray ReadLine(qsizetype count) {
    QByteArray got;
    EXPECT_TRUE(WaitUntil([&] {
      got += line_->Drain();
      return got.size() >= count;
    })) << "got "
        << got.toHex(' ').toStdString();
    return got;
  }

  // Declared before the guard, which needs its path. Destruction runs the other way round, so the
  // variable is restored before the directory goes.
  test_support::TempDir config_{"quillary-panel"};
  test_support::EnvGuard xdg_{"XDG_CONFIG_HOME", config_.path()};
  QtPtyPair* line_ = nullptr;
};

TEST_F(PanelTest, HiddenAtStartShownAndHiddenByF2AndTheLogMenu) {
  EXPECT_TRUE(P().isHidden());
  EXPECT_EQ(form_->size(), QSize(640, 487));
  ShowActive();
  const QRect log_before = form_->Panel2->geometry();
  Type(form_->Edit1, Qt::Key_F2);
  ASSERT_FALSE(P().isHidden());
  EXPECT_TRUE(B().ToggleAction()->isChecked());
  const QScreen* screen = form_->screen();
  // Decides which of two layouts to expect: a window widened by the panel, or one that keeps its
  // 640 pixels and takes the panel's width from the log.
  const bool room = 80 + 640 + BenchPanel::kWidth <= screen->availableGeometry().width();
  ASSERT_TRUE(
      WaitUntil([&] { return P().geometry().left() >= form_->Panel2->geometry().right(); }));
  if (room) {
    // Widened to the right; the seed's controls keep their places and sizes.
    EXPECT_EQ(form_->width(), 640 + BenchPanel::kWidth);
    EXPECT_EQ(form_->Panel2->geometry(), log_before);
  } else {
    EXPECT_EQ(form_->width(), 640);
    EXPECT_EQ(form_->Panel2->width(), log_before.width() - BenchPanel::kWidth);
  }
  EXPECT_EQ(form_->Panel1->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(P().width(), BenchPanel::kWidth);
  // For checking its look by eye, beside the window's own picture.
  form_->grab().save(u"quillary-panel.png"_s);
  Type(form_->Edit1, Qt::Key_F2);
  EXPECT_TRUE(P().isHidden());
  // Waited for rather than read at once, as the layout may settle only after events have been
  // handled.
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->geometry() == log_before; }));
  EXPECT_EQ(form_->size(), QSize(640, 487));

  // The log's context menu holds the same switch.
  auto* view = form_->findChild<LogView*>(u"Memo1"_s);
  ASSERT_NE(view, nullptr);
  // The menu is created for the caller, who owns it; the unique_ptr frees it and its own actions
  // at the end of the test.
  const std::unique_ptr<QMenu> menu(view->CreateContextMenu());
  QAction* item = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == u"帧工具面板"_s) item = a;
  }
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_FALSE(P().isHidden());
  item->trigger();
  EXPECT_TRUE(P().isHidden());
}

TEST_F(PanelTest, AWindowWithNoRoomToItsRightGivesThePanelTheLogsWidth) {
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  const QRect screen = form_->screen()->availableGeometry();
  // QRect's right() is left + width - 1, hence the + 1. With a screen ending at 1919 and a frame
  // 640 wide, x becomes 1280 and the frame's last column is 1919.
  form_->move(screen.right() - form_->frameGeometry().width() + 1, form_->y());
  ASSERT_TRUE(WaitUntil([&] { return form_->frameGeometry().right() == screen.right(); }));
  // The log gets the window's width less 209: 640 - 209 = 431. Waiting for it first makes sure the
  // later change is measured from a settled layout.
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->width() == 431; }));
  B().SetShown(true);
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->width() == 431 - BenchPanel::kWidth; }));
  EXPECT_EQ(form_->size(), QSize(640, 487));
  B().SetShown(false);
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->width() == 431; }));
  EXPECT_EQ(form_->size(), QSize(640, 487));
}

TEST_F(PanelTest, AMaximisedWindowGivesThePanelTheLogsWidthAndTakesItBack) {
  if (QGuiApplication::platformName() == u"xcb"_s) {
    GTEST_SKIP() << "the virtual screen has no window manager to maximise the window";
  }
  form_->showMaximized();
  ASSERT_TRUE(WaitUntil([&] { return form_->isMaximized() && form_->width() > 640; }));
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->width() == form_->width() - 209; }));
  // The maximised size depends on the screen, so it is measured here and compared with itself
  // later instead of with fixed numbers.
  const QSize size = form_->size();
  const int log = form_->Panel2->width();
  B().SetShown(true);
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->width() == log - BenchPanel::kWidth; }));
  EXPECT_EQ(form_->size(), size);
  B().SetShown(false);
  ASSERT_TRUE(WaitUntil([&] { return form_->Panel2->width() == log; }));
  EXPECT_EQ(form_->size(), size);
}

TEST_F(PanelTest, HiddenAgainTheWindowIsTheSeedsPixelForPixel) {
  QApplication::setCursorFlashTime(0);  // the caret must not blink between the shots
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  QImage before;
  // The first paint settles (the log repaints on a timer) before the shot.
  ASSERT_TRUE(WaitUntil([&] {
    // `before` starts as a null image, so the first shot cannot match it; the wait ends only when
    // two shots in a row are equal.
    const QImage shot = form_->grab().toImage();
    const bool same = shot == before;
    before = shot;
    return same;
  }));
  // The grabbed image is measured in device pixels, so the logical size is scaled by the pixel
  // ratio.
  EXPECT_EQ(before.size(), QSize(640, 487) * before.devicePixelRatio());
  B().SetShown(true);
  // The picture must first be seen to change. Without this wait the comparison after hiding could
  // pass on a window that had never shown the panel.
  ASSERT_TRUE(WaitUntil([&] { return form_->grab().toImage() != before; }));
  B().SetShown(false);
  ASSERT_TRUE(WaitUntil([&] { return form_->grab().toImage() == before; }))
      << "the window differs from the seed's after showing and hiding the panel";
  EXPECT_EQ(form_->size(), QSize(640, 487));
}

TEST_F(PanelTest, SavedFramesSurviveARestartAndNothingIsWrittenBeforeAnEdit) {
  B().SetShown(true);
  B().SetShown(false);
  B().SetShown(true);
  EXPECT_FALSE(QFileInfo::exists(SettingsPath())) << "showing the panel alone wrote a file";
  Save(u"01 03 00 11 00 01"_s, true, true);
  Save(u"AT+GMR x"_s, false, false);
  EXPECT_TRUE(QFileInfo::exists(SettingsPath()));
  Restart();
  EXPECT_FALSE(P().isHidden()) << "the panel was shown when the window closed";
  // The first two fields are name and text: a frame that has not been renamed is listed under its
  // own text. After them come the hex and check value settings it was saved with.
  const std::vector<SavedFrame> want = {
      {u"01 03 00 11 00 01"_s, u"01 03 00 11 00 01"_s, true, true, false},
      {u"AT+GMR x"_s, u"AT+GMR x"_s, false, false, false}};
  EXPECT_EQ(B().Model().Frames(), want);
  ASSERT_EQ(P().FrameList->count(), 2);
  EXPECT_EQ(P().FrameList->item(1)->text(), u"AT+GMR x"_s);
  // Hidden at the end, hidden at the next start.
  B().SetShown(false);
  Restart();
  EXPECT_TRUE(P().isHidden());
  EXPECT_EQ(form_->size(), QSize(640, 487));
}

TEST_F(PanelTest, ADamagedFileGivesTheDefaultsAndIsKeptAsideWhenTheWindowStarts) {
  Save(u"01 03 00 11 00 01"_s, true, true);
  // The window is closed first so that nothing it writes on the way out can replace the damaged
  // file.
  form_.reset();
  QFile file(SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QByteArray whole = file.readAll();
  file.resize(whole.size() / 2);  // as a full disk leaves it
  file.close();
  // Capturing starts before the window is created because the file is loaded then; the damage must
  // be reported in exactly one line.
  testing::internal::CaptureStderr();
  CreateWindow();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(B().Model().Frames().empty());
  EXPECT_TRUE(P().isHidden());
  EXPECT_EQ(form_->CheckBox2->text(), u"间隔1秒自动发送"_s);
  QFile aside(SettingsPath() + ".damaged");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  // The copy must hold the damaged bytes unchanged, so what was left of the user's frames can
  // still be recovered by hand.
  EXPECT_EQ(aside.readAll(), whole.left(whole.size() / 2));
  EXPECT_FALSE(QFileInfo::exists(SettingsPath())) << "written before any edit";
}

TEST_F(PanelTest, CtrlDigitSendsThatFrameAsAClickWouldOnlyWhileThePanelIsShown) {
  OpenPort("COM3");
  ShowActive();
  B().SetShown(true);
  Save(u"01 03 00 11 00 01"_s, true, false);
  Save(u"0a 0B c"_s, true, true);  // an unpaired digit, lower case, with the check value
  SetFrame(u"text"_s, false, false);
  const qsizetype lines = form_->Memo1->Count();
  Type(form_->Edit1, Qt::Key_2, Qt::ControlModifier);
  // The pairs 0a and 0B go out as two bytes, the single c is dropped, and the last two bytes are
  // the check value.
  EXPECT_EQ(ReadLine(4), Hex("0A0B46D7"));
  ASSERT_EQ(form_->Memo1->Count(), lines + 1);
  // The same bytes and line as typing the frame and clicking "发送".
  const QString by_key = form_->Memo1->Line(lines);
  SetFrame(u"0a 0B c"_s, true, true);
  Click(form_->CornerButton3);
  const QByteArray by_click = ReadLine(4);
  // Compared from character 26 on, so the start of the two log lines may differ between the sends.
  EXPECT_EQ(by_key.mid(26), form_->Memo1->Line(lines + 1).mid(26));
  EXPECT_TRUE(
      IsLogLine(by_key, kSentTag, QString::fromLatin1(by_click.toHex(' ').toUpper()) + ' '));
  // The controls now hold the frame that went out.
  EXPECT_EQ(form_->Edit1->text(), u"0a 0B c"_s);
  EXPECT_TRUE(form_->CheckBox1->isChecked());
  EXPECT_TRUE(form_->RadioButton2->isChecked());

  Type(form_->Edit1, Qt::Key_1, Qt::ControlModifier);
  // Six bytes and no more, since this frame was saved without the check value.
  EXPECT_EQ(ReadLine(6), Hex("010300110001"));
  B().SetShown(false);
  Type(form_->Edit1, Qt::Key_1, Qt::ControlModifier);
  Type(form_->Edit1, Qt::Key_2, Qt::ControlModifier);
  // Covers both key presses above: any frame they sent would have reached the line ahead of the
  // marker.
  EXPECT_EQ(SentBeforeMarker(), QByteArray()) << "a hidden panel sent a frame";
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(PanelTest, SendButtonAndDoubleClickSendTheSelectedFrame) {
  OpenPort("COM3");
  ShowActive();
  B().SetShown(true);
  Save(u"11"_s, true, false);
  Save(u"22"_s, true, false);
  P().FrameList->setCurrentRow(0);
  Click(P().SendButton);
  EXPECT_EQ(ReadLine(1), Hex("11"));
  QListWidget* list = P().FrameList;
  // The item must be laid out inside the viewport before its rectangle is used, or the clicks
  // would land somewhere else.
  ASSERT_TRUE(WaitUntil(
      [&] { return list->viewport()->rect().contains(list->visualItemRect(list->item(1))); }));
  const QRect second = list->visualItemRect(list->item(1));
  // A person's double-click: a click, then the second press that doubles it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(ReadLine(1), Hex("22"));
  EXPECT_FALSE(list->isPersistentEditorOpen(list->item(1)));
  EXPECT_EQ(list->findChild<QLineEdit*>(), nullptr) << "a double-click started editing";
}

TEST_F(PanelTest, RenameByButtonDeleteAndReorderAndF2StartsNoEditing) {
  ShowActive();
  B().SetShown(true);
  Save(u"11"_s, true, false);
  Save(u"22"_s, true, false);
  Save(u"33"_s, true, false);
  QListWidget* list = P().FrameList;
  list->setCurrentRow(1);
  list->setFocus();
  // F2 in the list toggles the panel rather than editing the item.
  Type(list, Qt::Key_F2);
  EXPECT_TRUE(P().isHidden());
  EXPECT_EQ(list->findChild<QLineEdit*>(), nullptr);
  B().SetShown(true);

  Click(P().RenameButton);
  QLineEdit* editor = nullptr;
  // The condition also stores the editor it finds, so the pointer is valid as soon as the wait
  // succeeds.
  ASSERT_TRUE(WaitUntil([&] { return (editor = list->findChild<QLineEdit*>()) != nullptr; }));
  editor->setText(u"读寄存器"_s);  // as an input method commits it
  Type(editor, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return B().Model().Frames()[1].name == u"读寄存器"_s; }));
  // Renaming changes the name alone; the text that is sent stays 22.
  EXPECT_EQ(B().Model().Frames()[1].text, u"22"_s);

  list->setCurrentRow(1);
  // From 11, 22, 33 the first Up gives 22, 11, 33 and the second changes nothing. Moving row 1
  // down then gives 22, 33, 11, and deleting row 1 leaves 22, 11. The row is set again before each
  // step because the selection may follow the moved frame.
  Click(P().UpButton);
  Click(P().UpButton);  // already at the top
  EXPECT_EQ(list->currentRow(), 0);
  list->setCurrentRow(1);
  Click(P().DownButton);
  list->setCurrentRow(1);
  Click(P().DeleteButton);
  std::vector<QString> texts;
  for (const SavedFrame& f : B().Model().Frames()) texts.push_back(f.text);
  EXPECT_EQ(texts, (std::vector<QString>{u"22"_s, u"11"_s}));
  Restart();
  ASSERT_EQ(B().Model().Frames().size(), 2u);
  EXPECT_EQ(B().Model().Frames()[0].name, u"读寄存器"_s);
  EXPECT_EQ(P().FrameList->item(0)->text(), u"读寄存器"_s);
}

TEST_F(PanelTest, InputLineKeysDoNothingUntilTickedThenUpRecallsAndEnterSends) {
  OpenPort("COM3");
  SetFrame(u"01 02"_s, true, true);
  Click(form_->CornerButton3);
  // Takes the two bytes and their check value off the line, so the later check for silence starts
  // from an empty one.
  ReadLine(4);
  SetFrame(u"ab"_s, false, false);
  Type(form_->Edit1, Qt::Key_Up);
  Type(form_->Edit1, Qt::Key_Return);
  EXPECT_EQ(form_->Edit1->text(), u"ab"_s);
  EXPECT_FALSE(form_->CheckBox1->isChecked());
  // Besides showing that Enter sent nothing, this puts the marker into the history as its newest
  // entry, which the first Up below recalls.
  EXPECT_EQ(SentBeforeMarker(), QByteArray()) << "Enter sent with the option off";

  B().SetShown(true);
  P().EnterSendsBox->setChecked(true);
  P().HistoryKeysBox->setChecked(true);
  B().SetShown(false);  // the options hold with the panel hidden
  SetFrame(u"ab"_s, false, false);
  // Newest first: the marker, then 01 02 with its mode and check.
  Type(form_->Edit1, Qt::Key_Up);
  EXPECT_EQ(form_->Edit1->text(), u"7E 7E 7E"_s);
  Type(form_->Edit1, Qt::Key_Up);
  EXPECT_EQ(form_->Edit1->text(), u"01 02"_s);
  EXPECT_TRUE(form_->CheckBox1->isChecked());
  EXPECT_TRUE(form_->RadioButton2->isChecked());
  Type(form_->Edit1, Qt::Key_Down);
  Type(form_->Edit1, Qt::Key_Down);
  EXPECT_EQ(form_->Edit1->text(), u"ab"_s) << "Down ends at what was being typed";
  // Going back down restores the mode as well as the text: recalling 01 02 had ticked the hex box.
  EXPECT_FALSE(form_->CheckBox1->isChecked());
  Type(form_->Edit1, Qt::Key_Up);
  Type(form_->Edit1, Qt::Key_Up);
  Type(form_->Edit1, Qt::Key_Return);
  // Recalling the frame brought its check setting back, so Enter sends 01 02 followed by the check
  // value.
  EXPECT_EQ(ReadLine(4), Hex("010281E1"));
  // A held Enter repeats: the repeats send nothing.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s, true);
  QApplication::sendEvent(form_->Edit1, &repeat);
  QApplication::sendEvent(form_->Edit1, &repeat);
  EXPECT_EQ(SentBeforeMarker(), QByteArray());
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(PanelTest, TheIntervalSetsTheTicksTextAndPaceAndThePanelShowsTheRealPeriod) {
  B().SetShown(true);
  P().IntervalSpin->setValue(200);
  EXPECT_EQ(form_->Timer1->interval(), 200);
  EXPECT_EQ(form_->CheckBox2->text(), u"间隔200毫秒自动发送"_s);
  EXPECT_LE(form_->CheckBox2->sizeHint().width(), form_->CheckBox2->width());
  EXPECT_EQ(form_->CheckBox2->geometry(), QRect(32, 64, 153, 19));
  P().IntervalSpin->setValue(kMaxIntervalMs);
  // The longest interval is tried as well, since the text with its number must still fit the
  // unchanged width of the tick box.
  EXPECT_LE(form_->CheckBox2->sizeHint().width(), form_->CheckBox2->width());
  P().IntervalSpin->setValue(1000);
  EXPECT_EQ(form_->CheckBox2->text(), u"间隔1秒自动发送"_s);
  EXPECT_EQ(form_->CheckBox2->font().pixelSize(), 14);
  P().IntervalSpin->setValue(100);
  // The value is raised to the minimum instead of being refused, and the timing below runs at that
  // minimum.
  EXPECT_EQ(P().IntervalSpin->value(), kMinIntervalMs) << "below the floor";

  OpenPort("COM3");
  form_->CheckBox2->setChecked(true);
  Click(form_->CornerButton3);
  // Frames of six bytes; the rate over the frames after the first.
  QByteArray got = ReadLine(6);
  // Started only after the first frame is in, so the delay before sending begins does not count
  // towards the rate.
  QElapsedTimer clock;
  clock.start();
  got = ReadLine(6 * 10);
  const double seconds = clock.elapsed() / 1000.0;
  // Divides by the frames actually received, which may be more than ten if several arrive between
  // two looks at the line.
  const double rate = double(got.size() / 6) / seconds;
  // The bounds are wide to allow for a loaded machine: 2.5 frames a second is one every 400 ms, 7
  // is one about every 143 ms.
  EXPECT_GT(rate, 2.5) << got.size() / 6 << " frames in " << seconds << " s";
  EXPECT_LT(rate, 7.0) << got.size() / 6 << " frames in " << seconds << " s";
  const QString period = P().PeriodLabel->text();
  EXPECT_TRUE(period.endsWith(u" 毫秒"_s)) << period.toStdString();
  // The number before the space is the measured period; only a lower bound is checked, since a
  // busy machine can make it longer.
  EXPECT_GE(period.section(u' ', 0, 0).toInt(), 150) << period.toStdString();
  form_->CheckBox2->setChecked(false);
}

}  // namespace
