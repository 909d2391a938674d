// Sequences of saved frames on a line the test plays: order, gaps, waiting
// for each reply, its time-out, Stop, and the seed's auto-send kept apart.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "tests/app/console_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the sequence through the panel's own buttons while the test holds the other end of the
// line in line_. SaveTicked fills the list, Start runs it, ReadLine takes the bytes that went out,
// and line_->Write plays the device's reply. Bytes read but not yet asked for wait in got_, which
// ReadLine and SentBeforeMarker share, so the order of their calls matters. The settings folder is
// a temporary one for the length of a test.
class SequenceTest : public OpenLineTest {
 protected:
  void SetUp() override {
    OpenLineTest::SetUp();
    B().SetShown(true);
  }
  Bench& B() { return *form_->BenchPanel(); }
  BenchPanel& P() { return *B().Panel(); }
  // Saves hex frames, each ticked for the sequence.
  void SaveTicked(std::initializer_list<const char*> frames) {
    // Saving stores what the input line holds and appends it, so the last item of the list is the
    // one to tick. Afterwards the input line still holds the last frame.
    for (const char* hex : frames) {
      form_->Edit1->setText(QString::fromLatin1(hex));
      Click(P().SaveButton);
      QListWidgetItem* item = P().FrameList->item(P().FrameList->count() - 1);
      item->setCheckState(Qt::Checked);
    }
  }
  // Takes exactly the first count bytes and leaves any surplus in got_ for the next read. On a
  // time-out the expectation fails and the shorter remainder is returned.
  QByteArray ReadLine(qsizetype count) {
    EXPECT_TRUE(WaitUntil([&] {
      got_ += line_->Drain();
      return got_.size() >= count;
    })) << "got "
        << got_.toHex(' ').toStdString();
    QByteArray head = got_.left(count);
    got_.remove(0, count);
    return head;
  }
  // Proves silence without sleeping: a marker is sent by hand, and because the line keeps its
  // order, whatever precedes it had gone out earlier. An empty result means nothing was sent. It
  // leaves hex mode ticked and the marker in the input line.
  QByteArray SentBeforeMarker() {
    form_->CheckBox1->setChecked(true);
    form_->Edit1->setText(u"7E 7E 7E"_s);
    Click(form_->CornerButton3);
    EXPECT_TRUE(WaitUntil([&] {
      got_ += line_->Drain();
      return got_.endsWith(QByteArray::fromHex("7E7E7E"));
    }));
    QByteArray before = got_.chopped(3);
    got_.clear();
    return before;
  }
  QString Message() const { return form_->BenchPanel()->Panel()->MessageLabel->text(); }

  // The folder must be declared before the guard, since members are initialized in this order and
  // the guard takes its path.
  test_support::TempDir config_{"quillary-sequence"};
  test_support::EnvGuard xdg_{"XDG_CONFIG_HOME", config_.path()};
  QByteArray got_;
};

TEST_F(SequenceTest, TickedFramesGoInListOrderForTheRoundsAsked) {
  SaveTicked({"11", "22", "33"});
  // With the middle frame unticked, a round is 11 33, and three rounds give the six bytes expected
  // below.
  P().FrameList->item(1)->setCheckState(Qt::Unchecked);
  P().GapSpin->setValue(0);
  P().RepeatList->setCurrentIndex(int(SequenceRepeat::kTimes));
  P().TimesSpin->setValue(3);
  Click(P().StartButton);
  ASSERT_TRUE(WaitUntil([&] { return !B().Sequence().Running(); }));
  EXPECT_EQ(ReadLine(6), QByteArray::fromHex("113311331133"));
  EXPECT_EQ(SentBeforeMarker(), QByteArray());
  EXPECT_TRUE(P().ProgressLabel->text().contains(u"已完成 3 轮"_s))
      << P().ProgressLabel->text().toStdString();
  EXPECT_TRUE(P().StartButton->isEnabled());
  EXPECT_FALSE(P().StopButton->isEnabled());
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(SequenceTest, EachFrameWaitsForTheReplyToTheOneBefore) {
  SaveTicked({"01 01", "02 02", "03 03"});
  P().AfterReplyBox->setChecked(true);
  P().TimeoutSpin->setValue(20000);
  Click(P().StartButton);
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(ReadLine(2), QByteArray(2, char(frame)));
    ASSERT_TRUE(B().Sequence().AwaitingReply());
    // After the third frame there is no next one to announce, so the label is checked for the
    // first two.
    if (frame < 3) {
      EXPECT_TRUE(P().ProgressLabel->text().contains(u"下一帧：0%1 0%1"_s.arg(frame + 1)))
          << P().ProgressLabel->text().toStdString();
    }
    // Nothing more goes out until the reply came.
    EXPECT_EQ(line_->Drain(), QByteArray());
    // A single byte, 0xA1 for the first frame, is enough to count as a reply. The last frame is
    // waited on as well, so the sequence ends only after 0xA3.
    line_->Write(QByteArray(1, char(0xA0 + frame)));
  }
  ASSERT_TRUE(WaitUntil([&] { return !B().Sequence().Running(); }));
  EXPECT_EQ(SentBeforeMarker(), QByteArray());
  EXPECT_TRUE(Message().contains(u"序列完成"_s)) << Message().toStdString();
}

TEST_F(SequenceTest, NoReplyWithinTheTimeOutStopsItAndSaysSo) {
  SaveTicked({"01", "02"});
  P().AfterReplyBox->setChecked(true);
  // Kept short because the test has to sit it out: nothing is ever written back on the line here.
  P().TimeoutSpin->setValue(300);
  Click(P().StartButton);
  EXPECT_EQ(ReadLine(1), QByteArray::fromHex("01"));
  ASSERT_TRUE(WaitUntil([&] { return !B().Sequence().Running(); }));
  EXPECT_TRUE(Message().contains(u"300 毫秒内没有回复"_s)) << Message().toStdString();
  EXPECT_EQ(SentBeforeMarker(), QByteArray()) << "the second frame went out without a reply";
}

TEST_F(SequenceTest, StopEndsARunningSequenceAfterTheFrameBeingSent) {
  SaveTicked({"11", "22"});
  P().GapSpin->setValue(20);
  P().RepeatList->setCurrentIndex(int(SequenceRepeat::kUntilStopped));
  Click(P().StartButton);
  EXPECT_EQ(ReadLine(6), QByteArray::fromHex("112211221122"));
  Click(P().StopButton);
  EXPECT_FALSE(B().Sequence().Running());
  EXPECT_TRUE(Message().contains(u"已停止"_s)) << Message().toStdString();
  // What went out between the reads and the Stop still alternates, and then nothing.
  const QByteArray rest = SentBeforeMarker();
  // The six bytes read above end on a whole round, so the remainder must begin with 11 again: even
  // positions hold 11 and odd ones 22.
  for (qsizetype i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i], i % 2 ? '\x22' : '\x11') << i;
  EXPECT_EQ(SentBeforeMarker(), QByteArray());
}

TEST_F(SequenceTest, StartingUnticksAutoSendAndTickingItStopsTheSequence) {
  // With an empty list, Start sends nothing and asks for a tick.
  Click(P().StartButton);
  EXPECT_TRUE(Message().contains(u"请先勾选"_s)) << "nothing ticked: " << Message().toStdString();
  SaveTicked({"11", "22"});
  P().AfterReplyBox->setChecked(true);
  P().TimeoutSpin->setValue(20000);
  // A long interval, so that no tick comes between the send and the start.
  P().IntervalSpin->setValue(60000);
  form_->CheckBox2->setChecked(true);
  Click(form_->CornerButton3);  // auto-send of the frame in the input line
  EXPECT_TRUE(form_->Timer1->isActive());
  // Takes the auto-send's own byte, 22 from the last saved frame, off the line; otherwise the next
  // read would return it in place of the sequence's 11.
  ReadLine(1);
  Click(P().StartButton);
  EXPECT_FALSE(form_->CheckBox2->isChecked());
  EXPECT_FALSE(form_->Timer1->isActive()) << "the first frame's send let the timer go";
  EXPECT_TRUE(Message().contains(u"已取消勾选“间隔60000毫秒自动发送”"_s))
      << Message().toStdString();
  EXPECT_EQ(ReadLine(1), QByteArray::fromHex("11"));
  ASSERT_TRUE(B().Sequence().AwaitingReply());
  // Ticked while the first reply is still awaited, so the sequence ends in the middle of a wait.
  form_->CheckBox2->setChecked(true);
  EXPECT_FALSE(B().Sequence().Running());
  EXPECT_TRUE(Message().contains(u"已勾选"_s)) << Message().toStdString();
  // A reply that comes after the sequence was stopped must not release the second frame.
  line_->Write("\x01");
  // The marker goes out by the ordinary send, which would arm the timer again if this were still
  // ticked.
  form_->CheckBox2->setChecked(false);
  EXPECT_EQ(SentBeforeMarker(), QByteArray());
}

}  // namespace
