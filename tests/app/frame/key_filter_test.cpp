// Typing into the input line: hex mode takes only hex digits and spaces,
// from the keyboard and from an input method alike; editing keys and pasting
// keep working, and the line holds text of any length.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Key events that carry each character, as a keyboard or input method sends.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // Qt's key codes for letters and digits equal the upper-case character codes, so `a` goes out
    // as Key_A; the event's text keeps the case as typed.
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

class KeyFilterTest : public ConsoleTest {
 protected:
  void SetUp() override {
    AddPort("COM3");
    CreateWindow();
    // Emptied so that the expected texts hold only what a test puts in.
    form_->Edit1->clear();
    form_->Edit1->setFocus();
  }
};

TEST_F(KeyFilterTest, TypedCharactersPassByMode) {
  const std::vector<std::tuple<bool, QString, QString>> cases = {
      {true, "0a Fg x9", "0a F 9"},
      {true, u"中b-G,f"_s, "bf"},
      {false, u"gx 中!"_s, u"gx 中!"_s},
  };
  for (const auto& [hex, typed, kept] : cases) {
    // Emptied before the mode changes, so that no row meets text left by the row before.
    form_->Edit1->clear();
    form_->CheckBox1->setChecked(hex);
    Type(form_->Edit1, typed);
    EXPECT_EQ(form_->Edit1->text(), kept) << typed.toStdString();
  }
}

TEST_F(KeyFilterTest, EditingKeysAndPastingStillWorkInHexMode) {
  QTest::keyClicks(form_->Edit1, "0123");
  QTest::keyClick(form_->Edit1, Qt::Key_Backspace);
  EXPECT_EQ(form_->Edit1->text(), u"012"_s);
  // Two steps left from the end of "012" put the cursor after the 0, so Delete takes the 1 and
  // leaves "02".
  QTest::keyClick(form_->Edit1, Qt::Key_Left);
  QTest::keyClick(form_->Edit1, Qt::Key_Left);
  QTest::keyClick(form_->Edit1, Qt::Key_Delete);
  EXPECT_EQ(form_->Edit1->text(), u"02"_s);
  // Neither letter is a hex digit, so their arrival shows that a paste is not held to the typing
  // filter.
  QApplication::clipboard()->setText(u"gx"_s);
  QTest::keyClick(form_->Edit1, Qt::Key_End);
  QTest::keyClick(form_->Edit1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form_->Edit1->text(), u"02gx"_s);
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(KeyFilterTest, InputMethodTextPassesTheSameFilter) {
  const std::vector<std::tuple<bool, QString, QString>> cases = {
      {true, u"G中x"_s, ""},
      {true, u"0a 中F\U0001F600g9"_s, "0a F9"},
      {false, u"G中x"_s, u"G中x"_s},
  };
  for (const auto& [hex, committed, kept] : cases) {
    SCOPED_TRACE(committed.toStdString());
    // Text already in the line must survive, with the kept part added after it: the second row
    // ends as "120a F9".
    form_->Edit1->setText("12");
    form_->CheckBox1->setChecked(hex);
    // Text still being composed is drawn by QLineEdit but left out of text(), so "zhong" must not
    // turn up in the result.
    QInputMethodEvent preedit(u"zhong"_s, {});
    QApplication::sendEvent(form_->Edit1, &preedit);
    // Its own preedit is empty, so this event ends the composition as it commits.
    QInputMethodEvent commit;
    commit.setCommitString(committed);
    QApplication::sendEvent(form_->Edit1, &commit);
    EXPECT_EQ(form_->Edit1->text(), u"12"_s + kept);
  }
}

TEST_F(KeyFilterTest, HoldsTextBeyondQtsDefaultCap) {
  // QLineEdit cuts text at 32767 characters unless its maximum length is raised.
  const QString digits(100000, u'5');
  form_->Edit1->setText(digits);
  EXPECT_EQ(form_->Edit1->text().size(), 100000);
  form_->Edit1->clear();
  // The differing last character shows that the very end of the paste arrived, which the size
  // alone would not.
  QApplication::clipboard()->setText(digits + u"A"_s);
  QTest::keyClick(form_->Edit1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form_->Edit1->text().size(), 100001);
  EXPECT_EQ(form_->Edit1->text().back(), u'A');
}

}  // namespace
