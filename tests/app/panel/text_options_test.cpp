// The panel's text options in the window, on a line the test plays: what goes
// out and how it is logged, a character the encoding cannot hold, and
// received text cut between chunks or split at line feeds.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/log/log_render.h"
#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "tests/app/console_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets the text options in the panel, sends from the input line or writes chunks on the far end of
// the line, and compares wire bytes and log lines. SetOptions picks the list entries by index,
// ReadLine collects what went out, and Receive hands in one chunk and returns once it is logged.
// Tests note Memo1's line count before acting and look at the lines added after it. The set-up
// leaves hex mode off, since these options concern text; tests that tick it switch it back
// themselves.
class TextOptionsTest : public OpenLineTest {
 protected:
  void SetUp() override {
    OpenLineTest::SetUp();
    form_->CheckBox1->setChecked(false);
  }
  BenchPanel& P() { return *form_->BenchPanel()->Panel(); }
  // Line endings by index: 0 none, 1 CR, 2 LF, 3 CR LF. Of the encodings, 1 is UTF-8 and 2 is GBK,
  // while 0 puts out one byte per character.
  void SetOptions(int line_ending, bool keep_spaces, int encoding, bool split) {
    P().LineEndingList->setCurrentIndex(line_ending);
    P().KeepSpacesBox->setChecked(keep_spaces);
    P().EncodingList->setCurrentIndex(encoding);
    P().SplitLinesBox->setChecked(split);
  }
  QByteArray ReadLine(qsizetype count) {
    QByteArray got;
    EXPECT_TRUE(WaitUntil([&] {
      got += line_->Drain();
      return got.size() >= count;
    })) << got.toHex(' ').toStdString();
    return got;
  }
  // Writes a chunk and waits until it is logged (its spacer line follows).
  void Receive(const QByteArray& chunk) {
    const qsizetype before = form_->Memo1->Count();
    line_->Write(chunk);
    ASSERT_TRUE(WaitUntil([&] {
      const qsizetype n = form_->Memo1->Count();
      // Both conditions are needed: an earlier chunk may have left a spacer as the last line, so
      // the count has to grow before a spacer means that this chunk is done.
      return n > before && form_->Memo1->Line(n - 1) == u" "_s;
    }));
  }
  QStringList LinesFrom(qsizetype first) const {
    QStringList lines;
    for (qsizetype i = first; i < form_->Memo1->Count(); ++i) lines << form_->Memo1->Line(i);
    return lines;
  }

  test_support::TempDir config_{"quillary-text"};
  test_support::EnvGuard xdg_{"XDG_CONFIG_HOME", config_.path()};
};

TEST_F(TextOptionsTest, TextGoesOutAndIsLoggedInTheChosenEncodingWithItsLineEnding) {
  struct Case {
    int line_ending, encoding;
    bool keep_spaces;
    QByteArray wire;
    QString logged;
  };
  const QString typed = u"hello world 你好"_s;
  // In the first case each character shrinks to its low byte: 你 is U+4F60 and gives 60, a
  // backquote, and 好 is U+597D and gives 7D, a closing brace. The log shows what went out, not
  // what was typed. The line ending is logged too, and spaces vanish unless they are kept.
  const std::vector<Case> cases = {
      {0, 0, false, "helloworld`}", u"helloworld`}"_s},
      {3, 1, true, "hello world \xe4\xbd\xa0\xe5\xa5\xbd\r\n", u"hello world 你好\r\n"_s},
      {1, 2, true, "hello world \xc4\xe3\xba\xc3\r", u"hello world 你好\r"_s},
      {2, 2, false, "helloworld\xc4\xe3\xba\xc3\n", u"helloworld你好\n"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged.toStdString());
    SetOptions(c.line_ending, c.keep_spaces, c.encoding, false);
    form_->Edit1->setText(typed);
    Click(form_->CornerButton3);
    // Waits for the wire first, so the last log line looked at next belongs to this send.
    EXPECT_EQ(ReadLine(c.wire.size()), c.wire);
    EXPECT_TRUE(IsLogLine(form_->Memo1->Line(form_->Memo1->Count() - 1), kSentTag, c.logged));
  }
  // Hex frames take neither the line ending nor the spaces.
  SetOptions(3, true, 1, true);
  form_->CheckBox1->setChecked(true);
  form_->Edit1->setText(u"01 02"_s);
  Click(form_->CornerButton3);
  EXPECT_EQ(ReadLine(2), QByteArray("\x01\x02"));
  form_->CheckBox1->setChecked(false);
  form_->RadioButton2->setChecked(true);  // the check value covers the line ending
  form_->Edit1->setText(u"A"_s);
  Click(form_->CornerButton3);
  // 41 is the letter, 0D 0A its line ending, and the last two bytes are the check value over those
  // three.
  EXPECT_EQ(ReadLine(5), QByteArray::fromHex("410d0aa543"));
}

TEST_F(TextOptionsTest, ACharacterTheEncodingCannotHoldStopsTheSendBeforeAnythingGoesOut) {
  SetOptions(1, false, 2, false);  // GBK, with a CR
  // Ticked so that a send that went through would arm the timer; the inactive timer below then
  // shows that the refusal came before that step.
  form_->CheckBox2->setChecked(true);
  form_->Edit1->setText(u"ok😀 한"_s);
  const qsizetype lines = form_->Memo1->Count();
  Click(form_->CornerButton3);
  ASSERT_EQ(dialogs_.Shown().size(), 1u);
  // GBK lacks 한 as well, but the message names the first character that fails. The emoji is two
  // UTF-16 units in a QString and is still reported as one code point.
  EXPECT_EQ(dialogs_.Shown()[0].text, u"字符“😀”（U+1F600）无法用 GBK 编码，未发送"_s);
  EXPECT_EQ(form_->Memo1->Count(), lines) << "a refused frame was logged";
  EXPECT_FALSE(form_->Timer1->isActive()) << "the timer was armed as after a send";
  EXPECT_FALSE(form_->Comm1->Inx_XonXoffFlow()) << "flow control was switched";
  // In UTF-8 the same text goes.
  dialogs_.Clear();
  form_->CheckBox2->setChecked(false);
  SetOptions(0, false, 1, false);
  Click(form_->CornerButton3);
  // Nine bytes: two for "ok", four for the emoji and three for 한; the space between them is
  // dropped.
  EXPECT_EQ(ReadLine(9), QByteArray("ok\xf0\x9f\x98\x80\xed\x95\x9c"));
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(TextOptionsTest, ACharacterCutBetweenChunksShowsWholeInTheSecondLine) {
  struct Case {
    int encoding;
    QByteArray first, second;
    QString first_shown, second_shown;
  };
  // The first chunk shows what is complete and holds back the rest: A is logged, and E4 BD waits
  // for A0 to make 你. The second case has nothing complete, so its first line is empty but still
  // logged. In the third, FF cannot begin a GBK character and becomes U+FFFD without swallowing
  // the B. The literals are split before B because it would otherwise be read as a digit of the
  // hex escape.
  const std::vector<Case> cases = {
      {1, "A\xe4\xbd",
       "\xa0"
       "B",
       u"A"_s, u"你B"_s},
      {1, "\xf0\x9f", "\x98\x80!", u""_s, u"😀!"_s},
      {2, "A\xc4",
       "\xe3\xff"
       "B",
       u"A"_s, u"你\uFFFDB"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_shown.toStdString());
    SetOptions(0, false, c.encoding, false);
    const qsizetype first = form_->Memo1->Count();
    Receive(c.first);
    // A sent line between the two received ones carries nothing over.
    form_->Edit1->setText(u"x"_s);
    Click(form_->CornerButton3);
    // Takes the x off the line, so the send is through before the second chunk is written.
    ReadLine(1);
    Receive(c.second);
    const QStringList lines = LinesFrom(first);
    // Received line, spacer, sent line, received line, spacer: the sent line has no spacer of its
    // own.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_TRUE(IsLogLine(lines[0], kReceivedTag, c.first_shown));
    EXPECT_EQ(lines[1], u" "_s);
    EXPECT_TRUE(IsLogLine(lines[2], kSentTag, u"x"_s));
    EXPECT_TRUE(IsLogLine(lines[3], kReceivedTag, c.second_shown));
    EXPECT_EQ(lines[4], u" "_s);
  }
  // In hex mode the bytes are shown as they are, and nothing is carried.
  SetOptions(0, false, 1, false);
  // Leaves E4 waiting as the start of a character when hex mode is switched on.
  Receive("\xe4");
  form_->CheckBox1->setChecked(true);
  const qsizetype first = form_->Memo1->Count();
  Receive("\xbd\xa0");
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(first), kReceivedTag, u"BD A0 "_s));
  form_->CheckBox1->setChecked(false);
  // Back in text mode, A0 alone is invalid and shows as U+FFFD: the E4 from before the hex chunk
  // is no longer held.
  Receive("\xa0");
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(form_->Memo1->Count() - 2), kReceivedTag, u"\uFFFD"_s));
}

TEST_F(TextOptionsTest, SplittingGivesALineAfterEachLineFeedWithTheChunksStampAndOneSpacer) {
  SetOptions(0, false, 1, true);
  const qsizetype first = form_->Memo1->Count();
  // Four pieces come of this: a CR stays with its feed, two feeds in a row give a line holding
  // just a feed, and the tail is logged at once without waiting for one.
  Receive("one\r\ntwo\n\n\xe4\xbd\xa0tail");
  const QStringList lines = LinesFrom(first);
  ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
  EXPECT_TRUE(IsLogLine(lines[0], kReceivedTag, u"one\r\n"_s));
  EXPECT_TRUE(IsLogLine(lines[1], kReceivedTag, u"two\n"_s));
  EXPECT_TRUE(IsLogLine(lines[2], kReceivedTag, u"\n"_s));
  EXPECT_TRUE(IsLogLine(lines[3], kReceivedTag, u"你tail"_s));
  EXPECT_EQ(lines[4], u" "_s);
  // The spacer carries no stamp, so the comparison stops before it.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(lines[i].left(26), lines[0].left(26)) << "one stamp";
  // Hex mode is never split; unticked, a chunk is one line again.
  form_->CheckBox1->setChecked(true);
  qsizetype at = form_->Memo1->Count();
  Receive("a\nb");
  // Two lines are the unsplit chunk and its spacer; a split at the feed would have made three.
  EXPECT_EQ(LinesFrom(at).size(), 2);
  form_->CheckBox1->setChecked(false);
  P().SplitLinesBox->setChecked(false);
  at = form_->Memo1->Count();
  Receive("a\nb");
  EXPECT_EQ(LinesFrom(at).size(), 2);
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(at), kReceivedTag, u"a\nb"_s));
}

}  // namespace
