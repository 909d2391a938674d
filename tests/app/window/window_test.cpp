// The window as it first appears, its minimum size, tab order and clearing.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/log/log_view.h"
#include "app/widgets/app_icon.h"
#include "app/widgets/circle.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Compares the widgets of a console window with literal texts, choices, fonts and rectangles. Each
// WindowTest gets its window from SetUp and reaches the controls through form_, by member or by
// object name. Items and ShownText turn widgets into strings, so that a list or a mixed set of
// controls fits one expectation. Tests that depend on the size of the shown window poll with
// WaitUntil, because a window system may apply a size some time after the call. The icon test at
// the end needs no window.
QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// The casts pick the accessor by type; QAbstractButton covers push buttons, radio buttons and
// check boxes alike. A widget of another type, or null, gives an empty string, which then fails
// against the expected text.
QString ShownText(const QWidget* w) {
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  return {};
}

class WindowTest : public ConsoleTest {
 protected:
  // The port is added before the window is made, so ComboBox1 is found without a selection
  // although a port was there from the start.
  void SetUp() override {
    AddPort("COM3");
    CreateWindow();
  }
};

TEST_F(WindowTest, ShowsTheTextsOfItsControls) {
  const std::vector<std::pair<const char*, QString>> texts = {
      {"GroupBox1", u"串口参数"_s},
      {"Label1", u"串口"_s},
      {"Label2", u"波特率"_s},
      {"Label3", u"数据位"_s},
      {"Label4", u"校验位"_s},
      {"Label5", u"停止位"_s},
      {"GroupBox2", u"校验码"_s},
      {"RadioButton1", u"无校验"_s},
      {"RadioButton2", u"CRC16校验"_s},
      {"CornerButton1", u"打开串口"_s},
      {"GroupBox3", u"发送设置"_s},
      {"CheckBox1", u"十六进制"_s},
      {"CheckBox2", u"间隔1秒自动发送"_s},
      {"CornerButton2", u"清显示"_s},
      {"CornerButton3", u"发送"_s},
      {"Edit1", u"01 03 00 11 00 01"_s},
  };
  for (const auto& [name, text] : texts) {
    QWidget* w = form_->findChild<QWidget*>(QString::fromLatin1(name));
    // A missing name ends the test here, while a wrong text is recorded and the loop goes on.
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(ShownText(w), text) << name;
  }
  EXPECT_EQ(form_->windowTitle(), u"Quillary V2.0"_s);
  // The alignment may carry a vertical flag as well, so only the one bit is tested.
  EXPECT_TRUE(form_->Label1->alignment() & Qt::AlignRight);
}

TEST_F(WindowTest, StartsWithTheStoredChoices) {
  EXPECT_EQ(Items(form_->ComboBox2),
            QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(Items(form_->ComboBox3), QStringList({"5", "6", "7", "8"}));
  EXPECT_EQ(Items(form_->ComboBox4), QStringList({u"无"_s, u"偶"_s, u"奇"_s}));
  EXPECT_EQ(Items(form_->ComboBox5), QStringList({"1", "1.5", "2"}));
  EXPECT_EQ(form_->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(form_->ComboBox2->currentText(), u"9600"_s);
  EXPECT_EQ(form_->ComboBox3->currentText(), u"8"_s);
  EXPECT_EQ(form_->ComboBox4->currentText(), u"无"_s);
  EXPECT_EQ(form_->ComboBox5->currentText(), u"1"_s);
  for (QComboBox* list :
       {form_->ComboBox1, form_->ComboBox2, form_->ComboBox3, form_->ComboBox4, form_->ComboBox5}) {
    EXPECT_FALSE(list->isEditable());
  }
  EXPECT_TRUE(form_->RadioButton1->isChecked());
  EXPECT_FALSE(form_->RadioButton2->isChecked());
  EXPECT_TRUE(form_->CheckBox1->isChecked());
  EXPECT_FALSE(form_->CheckBox2->isChecked());
  EXPECT_EQ(form_->Circle1->FillColor(), 0xFF000000u);
  EXPECT_FALSE(form_->Timer1->isActive());
  // In milliseconds: the one second that the text of CheckBox2 promises.
  EXPECT_EQ(form_->Timer1->interval(), 1000);
  EXPECT_EQ(form_->Memo1->Count(), 0);
  // The log view has no way to edit; wrapping is the view's own test.
  EXPECT_NE(qobject_cast<LogView*>(form_->Memo1->Widget()), nullptr);
}

TEST_F(WindowTest, RadioButtonsExcludeEachOther) {
  form_->RadioButton2->click();
  EXPECT_TRUE(form_->RadioButton2->isChecked());
  EXPECT_FALSE(form_->RadioButton1->isChecked());
  // Clicked back again, so that the exclusion is seen to work in both directions.
  form_->RadioButton1->click();
  EXPECT_FALSE(form_->RadioButton2->isChecked());
}

TEST_F(WindowTest, UsesSize14WhereTheLayoutSaysSo) {
  // A style sheet's font reaches a widget when it is polished, normally on first show. This window
  // is never shown, so the polishing is forced here and for each widget before its font is read.
  form_->ensurePolished();
  const QList<QWidget*> large = {form_->GroupBox1, form_->GroupBox2, form_->GroupBox3,
                                 form_->Label1,    form_->Label2,    form_->Label3,
                                 form_->Label4,    form_->Label5,    form_->CheckBox1,
                                 form_->CheckBox2, form_->Edit1,     form_->Memo1->Widget()};
  for (QWidget* w : large) {
    w->ensurePolished();
    EXPECT_EQ(w->font().pixelSize(), 14) << w->objectName().toStdString();
  }
  // The counter-check: a size of 14 given to the whole window would pass the loop but fail here. A
  // font set in points reports a pixel size of -1, which also passes.
  form_->ComboBox2->ensurePolished();
  EXPECT_NE(form_->ComboBox2->font().pixelSize(), 14);
}

TEST_F(WindowTest, LaysOutTheControlsAtTheirPlaces) {
  form_->show();
  // Panel2 takes the width that Panel1 leaves, 640 - 209 = 431, so that width tells that the
  // layout has been applied.
  ASSERT_TRUE(WaitUntil([&] { return form_->isVisible() && form_->Panel2->width() == 431; }));
  EXPECT_EQ(form_->size(), QSize(640, 487));
  // Each rectangle is relative to the widget's parent, so Panel3 starts at x 0 though Panel2
  // starts at 209. The numbers fit together: across Panel3, 3 + 339 + 6 + 80 + 3 = 431. A change
  // to one control usually moves its neighbours' entries too.
  const std::vector<std::pair<QWidget*, QRect>> places = {
      {form_->Panel1, {0, 0, 209, 487}},
      {form_->GroupBox1, {8, 5, 193, 337}},
      {form_->Label1, {8, 32, 57, 17}},
      {form_->ComboBox1, {72, 32, 100, 22}},
      {form_->ComboBox5, {72, 161, 100, 22}},
      {form_->GroupBox2, {8, 200, 177, 81}},
      {form_->RadioButton2, {24, 48, 120, 19}},
      {form_->Circle1, {26, 298, 18, 18}},
      {form_->CornerButton1, {64, 294, 97, 26}},
      {form_->GroupBox3, {8, 348, 193, 97}},
      {form_->CheckBox2, {32, 64, 153, 19}},
      {form_->CornerButton2, {48, 452, 105, 26}},
      {form_->Panel2, {209, 0, 431, 487}},
      {form_->Panel3, {0, 455, 431, 32}},
      {form_->Edit1, {3, 3, 339, 26}},
      {form_->CornerButton3, {348, 3, 80, 26}},
      {form_->Memo1->Widget(), {5, 5, 421, 445}},
  };
  for (const auto& [widget, rect] : places) {
    EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
  }
}

TEST_F(WindowTest, FollowsTheTabOrder) {
  const QStringList expected = {"ComboBox5", "ComboBox4",    "ComboBox3",     "ComboBox2",
                                "ComboBox1", "RadioButton1", "RadioButton2",  "CornerButton1",
                                "CheckBox1", "CheckBox2",    "CornerButton2", "CornerButton3",
                                "Edit1",     "Memo1"};
  QStringList seen;
  QWidget* w = form_->ComboBox5;
  // The focus chain is a ring that also passes through widgets outside the expected list; those
  // are skipped. The condition comes last because the walk starts on the very widget that ends it.
  do {
    if (expected.contains(w->objectName()) && !seen.contains(w->objectName())) {
      seen << w->objectName();
    }
    w = w->nextInFocusChain();
  } while (w != form_->ComboBox5);
  EXPECT_EQ(seen, expected);
}

TEST_F(WindowTest, IndicatorIsWhiteInsideAndTheStateColourAtTheRim) {
  const auto sample = [&] {
    // The layout makes the circle 18 by 18, so (9, 9) is its middle and (9, 2) lies just inside
    // the top edge.
    const QImage image = form_->Circle1->grab().toImage();
    return std::pair{image.pixelColor(9, 9), image.pixelColor(9, 2)};
  };
  auto [centre, rim] = sample();
  EXPECT_GT(centre.lightness(), 200);
  EXPECT_LT(rim.lightness(), 90);
  // Pure red has a lightness of only about half the scale, so the rim is now judged by its red and
  // green parts. The centre must stay light whatever the state colour is.
  form_->Circle1->SetFillColor(0xFFFF0000u);
  std::tie(centre, rim) = sample();
  EXPECT_GT(centre.lightness(), 200);
  EXPECT_GT(rim.red(), 150);
  EXPECT_LT(rim.green(), 90);
}

// Both sizes include the window frame. Width and height are limited separately to at least 350 and
// 480: 200 by 900 becomes 350 by 900.
struct ResizeCase {
  QSize asked;
  QSize outer;
};

TEST_F(WindowTest, KeepsItsMinimumOuterSize) {
  form_->show();
  const std::vector<ResizeCase> cases = {
      {{300, 400}, {350, 480}}, {{350, 480}, {350, 480}}, {{349, 479}, {350, 480}},
      {{800, 300}, {800, 480}}, {{200, 900}, {350, 900}}, {{700, 600}, {700, 600}},
  };
  for (const auto& c : cases) {
    // resize() takes the size without the frame, so the frame is subtracted first. With a frame of
    // 2 by 30, asking for 700 by 600 resizes to 698 by 570. It is measured anew for each case, as
    // a window manager may add the frame only after show().
    const QSize frame = form_->frameGeometry().size() - form_->size();
    form_->resize(c.asked - frame);
    EXPECT_TRUE(WaitUntil([&] { return form_->frameGeometry().size() == c.outer; }))
        << c.asked.width() << "x" << c.asked.height() << " gave " << form_->frameGeometry().width()
        << "x" << form_->frameGeometry().height();
  }
}

TEST_F(WindowTest, ClearButtonEmptiesTheLog) {
  // Traffic and a spacer go in, so that clearing has to remove both kinds of entry.
  form_->Memo1->AppendTraffic({0, ":", LogTag::Sent, true, QByteArray("\x01", 1)});
  form_->Memo1->AppendSpacer();
  Click(form_->CornerButton2);
  EXPECT_EQ(form_->Memo1->Count(), 0);
  // Clearing asks for no confirmation and reports nothing.
  EXPECT_TRUE(dialogs_.Shown().empty());
}

}  // namespace

// The icon of the desktop file, built in for when no theme has it.
TEST(ApplicationIconTest, HasAPictureWithoutAnIconTheme) {
  // QIcon gives a null pixmap when it has no picture to draw.
  EXPECT_FALSE(ApplicationIcon().pixmap(64, 64).isNull());
}
