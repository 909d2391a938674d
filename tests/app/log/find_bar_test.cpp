// Finding in the log from the window: Ctrl+F opens the bar above the log,
// matches are found as the lines render, case-insensitively and never across
// two lines, Enter and Shift+Enter step and wrap, each selecting exactly the
// match, and Escape puts the window back as it was.
#include "app/log/find_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "app/log/log_view.h"
#include "app/log/store_log_pane.h"
#include "tests/app/console_fixture.h"
#include "tests/app/log/log_test_util.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStamp = u"2024-03-05  14:07:09-042  "_s;

// The bar's count: match `n` of `total`.
QString Of(int n, int total) {
  return u"第 %1 处，共 %2 处"_s.arg(n).arg(total);
}

class FindBarTest : public ConsoleTest {
 protected:
  void SetUp() override {
    AddPort("COM3");
    CreateWindow();
    form_->show();
    ASSERT_TRUE(WaitFor([&] { return form_->Panel2->width() == 431; }));
    view_ = qobject_cast<LogView*>(form_->Memo1->Widget());
    bar_ = qobject_cast<FindBar*>(form_->Memo1->FindBar());
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(bar_, nullptr);
  }

  void Log(LogTag tag, bool hex, const QByteArray& bytes) {
    form_->Memo1->AppendTraffic(TrafficLine{kMarch5, ":", tag, hex, bytes});
    if (tag == LogTag::Received) form_->Memo1->AppendSpacer();
  }
  // Five lines, "ab" in three of them.
  void LogFixture() {
    Log(LogTag::Received, true, QByteArray("\x01\xab\x0c", 3));  // 0, spacer 1
    Log(LogTag::Sent, false, "xAbC ab");                         // 2
    Log(LogTag::Received, false, "AB\nab");                      // 3, spacer 4
    ASSERT_EQ(form_->Memo1->Line(0), kStamp + u"接收:  01 AB 0C "_s);
    ASSERT_EQ(form_->Memo1->Line(2), kStamp + u"发送:  xAbC ab"_s);
  }
  void OpenBar() {
    view_->setFocus();
    QTest::keyClick(view_, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar_->isVisible());
  }
  QString Status() const { return bar_->findChild<QLabel*>(u"FindStatus"_s)->text(); }
  // Types `text` and waits for the first match and the count.
  void Type(const QString& text) {
    // One key per character; QTest's own typing knows no CJK.
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(bar_->Edit(), &press);
    }
    EXPECT_TRUE(WaitFor([&] { return !Status().isEmpty() && !Status().contains(u'…'); }))
        << Status().toStdString();
  }
  void Press(Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(bar_->Edit(), Qt::Key_Return, modifiers);
    EXPECT_TRUE(WaitFor([&] { return !Status().contains(u'…'); })) << Status().toStdString();
  }
  // The selection is exactly [ch, ch + size) of `line`.
  ::testing::AssertionResult Selected(qsizetype line, qsizetype ch, qsizetype size) {
    const LogView::Pos start = view_->SelectionStart();
    const QString wanted = form_->Memo1->Line(line).mid(ch, size);
    if (start.line != line || start.ch != ch || view_->SelectedText() != wanted) {
      return ::testing::AssertionFailure()
             << "selected [" << view_->SelectedText().toStdString() << "] from " << start.line
             << ":" << start.ch << ", wanted " << line << ":" << ch << " [" << wanted.toStdString()
             << "]";
    }
    return ::testing::AssertionSuccess();
  }

  LogView* view_ = nullptr;
  FindBar* bar_ = nullptr;
};

TEST_F(FindBarTest, OpensAboveTheLogTakingOnlyItsHeightAndEscapeRestores) {
  const QRect log_before = view_->geometry();
  const QRect input_before = form_->Panel3->geometry();
  EXPECT_FALSE(bar_->isVisible());
  OpenBar();
  EXPECT_EQ(form_->focusWidget(), bar_->Edit());
  ASSERT_TRUE(WaitFor([&] { return view_->geometry() != log_before; }));
  EXPECT_EQ(bar_->geometry().top(), log_before.top());
  EXPECT_LT(bar_->geometry().bottom(), view_->geometry().top());
  EXPECT_EQ(view_->geometry().bottom(), log_before.bottom());
  EXPECT_EQ(view_->geometry().left(), log_before.left());
  EXPECT_EQ(view_->geometry().width(), log_before.width());
  EXPECT_EQ(form_->Panel3->geometry(), input_before);

  QTest::keyClick(bar_->Edit(), Qt::Key_Escape);
  EXPECT_FALSE(bar_->isVisible());
  EXPECT_EQ(form_->focusWidget(), view_);
  EXPECT_TRUE(WaitFor([&] { return view_->geometry() == log_before; }));
}

TEST_F(FindBarTest, StepsThroughMatchesBothWaysAndWraps) {
  LogFixture();
  OpenBar();
  Type(u"aB"_s);
  EXPECT_EQ(Status(), Of(1, 5));
  EXPECT_TRUE(Selected(0, 34, 2));
  struct Step {
    Qt::KeyboardModifiers modifiers;
    qsizetype line, ch;
    QString status;
  };
  const Step steps[] = {
      {{}, 2, 32, Of(2, 5)},
      {{}, 2, 36, Of(3, 5)},
      {{}, 3, 31, Of(4, 5)},  // either side of a line feed inside the line
      {{}, 3, 34, Of(5, 5)},
      {{}, 0, 34, Of(1, 5)},                 // wrapped to the first
      {Qt::ShiftModifier, 3, 34, Of(5, 5)},  // and back to the last
      {Qt::ShiftModifier, 3, 31, Of(4, 5)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.status.toStdString());
    Press(s.modifiers);
    EXPECT_TRUE(Selected(s.line, s.ch, 2));
    EXPECT_EQ(Status(), s.status);
  }
}

TEST_F(FindBarTest, MatchesStampsAndTagsButNeverAcrossLines) {
  LogFixture();
  OpenBar();
  struct Case {
    QString needle;
    QString status;
    qsizetype line, ch;
  };
  const Case cases[] = {
      {u"042  发送:  XaB"_s, Of(1, 1), 2, 21},
      {u"C A"_s, Of(1, 1), 2, 34},
      {u"14:07:09"_s, Of(1, 3), 0, 12},
      // "0C " ends line 0 and " " is line 1: joined they would match.
      {u"0C  "_s, Of(0, 0), -1, 0},
      // Line 2 ends in "ab", line 3 starts with the stamp.
      {u"ab2024"_s, Of(0, 0), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle.toStdString());
    bar_->Edit()->clear();
    view_->ShowRange({0, 0}, {0, 0});
    Type(c.needle);
    EXPECT_EQ(Status(), c.status);
    if (c.line >= 0) {
      EXPECT_TRUE(Selected(c.line, c.ch, c.needle.size()));
    }
  }
}

TEST_F(FindBarTest, ScrollsAFarMatchIntoViewAndCountsLinesLoggedMeanwhile) {
  Log(LogTag::Sent, false, "the needle");
  for (int i = 0; i < 400; ++i) Log(LogTag::Received, true, QByteArray(64, char(i)));
  view_->Refresh();
  QScrollBar* scroll = view_->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 100);
  ASSERT_EQ(scroll->value(), scroll->maximum());
  OpenBar();
  Type(u"NEEDLE"_s);
  EXPECT_EQ(Status(), Of(1, 1));
  EXPECT_TRUE(Selected(0, 35, 6));
  EXPECT_EQ(view_->Top().line, 0);

  Log(LogTag::Sent, false, "another needle");
  EXPECT_TRUE(WaitFor([&] { return Status() == Of(1, 2); })) << Status().toStdString();
  Press();
  EXPECT_TRUE(Selected(801, 39, 6));
  EXPECT_EQ(Status(), Of(2, 2));
  const qsizetype top = view_->Top().line;
  EXPECT_LE(top, 801);
  EXPECT_GT(top, 801 - scroll->pageStep());
}

}  // namespace
