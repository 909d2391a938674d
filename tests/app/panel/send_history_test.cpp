// Recalling sent frames as a shell recalls commands, and the sequence's
// order of frames and rounds.
#include <gtest/gtest.h>

#include <QTest>

#include "app/panel/send_history.h"
#include "app/panel/sequence_runner.h"

namespace {

HistoryFrame F(const char* text, bool hex = true, bool crc = false) {
  return HistoryFrame{QString::fromUtf8(text), hex, crc};
}

// An empty optional becomes "(none)", so a failed recall shows up as a string mismatch instead of
// a bad dereference. Only the text is compared; checks that care about mode or checksum compare
// the whole frame.
std::string Text(const std::optional<HistoryFrame>& f) {
  return f ? f->text.toStdString() : "(none)";
}

TEST(SendHistoryTest, UpGoesOlderDownComesBackToWhatWasTyped) {
  SendHistory h;
  EXPECT_EQ(Text(h.Older(F("typing"))), "(none)");
  h.Sent(F("a"));
  h.Sent(F("b", false, true));
  h.Sent(F("c"));
  EXPECT_EQ(Text(h.Newer()), "(none)") << "below the line being typed";
  // The first step up from the typed line hands over the draft. Later calls pass "ignored", which
  // must not replace it: the last step down has to return "draft" with its own mode and check.
  EXPECT_EQ(Text(h.Older(F("draft", false, true))), "c");
  const auto b = h.Older(F("ignored"));
  EXPECT_EQ(*b, F("b", false, true)) << "mode and check come back with the text";
  EXPECT_EQ(Text(h.Older(F("ignored"))), "a");
  EXPECT_EQ(Text(h.Older(F("ignored"))), "(none)") << "past the oldest";
  // The failed step past "a" must leave the position on "a", so one step down gives "b" and not
  // "a" again.
  EXPECT_EQ(Text(h.Newer()), "b");
  EXPECT_EQ(Text(h.Newer()), "c");
  EXPECT_EQ(*h.Newer(), F("draft", false, true));
  EXPECT_EQ(Text(h.Newer()), "(none)");
}

TEST(SendHistoryTest, ARecalledFrameEditedAndSentBecomesTheNewestAndTheOldOneStays) {
  SendHistory h;
  h.Sent(F("01 03"));
  h.Sent(F("01 06"));
  EXPECT_EQ(Text(h.Older(F(""))), "01 06");
  EXPECT_EQ(Text(h.Older(F(""))), "01 03");
  // Sending from the oldest entry both appends and resets the position, so the next Older starts
  // at the new frame, not beside "01 03".
  h.Sent(F("01 03 00"));  // the recalled frame, edited
  EXPECT_EQ(h.Size(), 3u);
  EXPECT_EQ(Text(h.Older(F(""))), "01 03 00") << "recalling starts again from the newest";
  EXPECT_EQ(Text(h.Older(F(""))), "01 06");
  EXPECT_EQ(Text(h.Older(F(""))), "01 03");
}

TEST(SendHistoryTest, RepeatsOfTheNewestAreOneEntryAndTheLastHundredAreKept) {
  SendHistory h;
  for (int i = 0; i < 5; ++i) h.Sent(F("tick"));
  EXPECT_EQ(h.Size(), 1u);
  h.Sent(F("tick", false));  // another mode is another frame
  EXPECT_EQ(h.Size(), 2u);
  // Each number differs from the one before, so none of them merge. With the two "tick" entries
  // that makes 152 frames; keeping the last 100 leaves "50" to "149".
  for (int i = 0; i < 150; ++i) h.Sent(F(std::to_string(i).c_str()));
  EXPECT_EQ(h.Size(), SendHistory::kLimit);
  std::optional<HistoryFrame> oldest;
  // Older returns nothing past the last entry, which ends the walk with the oldest frame still in
  // hand.
  for (auto f = h.Older(F("")); f; f = h.Older(F(""))) oldest = f;
  EXPECT_EQ(Text(oldest), "50");
}

TEST(SequencePlanTest, FramesInOrderRoundsCountedUntilItsEnd) {
  struct Case {
    SequenceRepeat repeat;
    int times;
    size_t frames;
    int sends;  // -1: never done within the sends tried
  };
  // The count matters only for kTimes: 4 rounds of 3 frames are 12 sends, while kOnce with 5 still
  // sends 3. With no frames the plan is done before its first send.
  const Case cases[] = {
      {SequenceRepeat::kOnce, 5, 3, 3},  {SequenceRepeat::kTimes, 4, 3, 12},
      {SequenceRepeat::kTimes, 1, 2, 2}, {SequenceRepeat::kUntilStopped, 1, 3, -1},
      {SequenceRepeat::kOnce, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.repeat) << " x" << c.times << " of " << c.frames);
    SequencePlan plan(c.frames, c.repeat, c.times);
    int sent = 0;
    // The cap of 100 ends the kUntilStopped case. An empty plan must be done here already, or the
    // modulo below would divide by zero.
    while (!plan.Done() && sent < 100) {
      EXPECT_EQ(plan.Next(), size_t(sent) % c.frames);
      // Only finished rounds count: after 5 sends of 3 frames the next index is 2 and one round is
      // done.
      EXPECT_EQ(plan.RoundsDone(), sent / int(c.frames));
      plan.Advance();
      ++sent;
    }
    EXPECT_EQ(sent, c.sends < 0 ? 100 : c.sends);
    if (c.frames > 0) {
      EXPECT_EQ(plan.RoundsDone(), sent / int(c.frames));
    }
  }
}

// A send that fails goes two ways: with the line lost during it (its box let
// the hang-up in, and the sequence was held), the sequence waits and sends
// that frame again once the line is back; on its own, it stops the sequence.
TEST(SequenceRunnerTest, AFrameLostWithTheLineGoesAgainOnceItIsBack) {
  struct FailCase {
    const char* name;
    bool line_lost;
    std::vector<QString> sent;
    QString why;
  };
  const FailCase cases[] = {
      {"the line lost with it",
       true,
       {"a", "b", "b", "a", "b"},
       QString::fromUtf8("序列完成，共 2 轮")},
      {"refused alone", false, {"a", "b"}, QString::fromUtf8("“b”未能发送，序列已停止")},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> sent;
    // The send callback is built before the runner it has to hold, so it reaches it through this
    // pointer, which must be set before Start.
    SequenceRunner* runner = nullptr;
    SequenceRunner run([&](const SavedFrame& frame) {
      sent.push_back(frame.name);
      // Only the second send, the first "b", fails. Hold comes before the false return, so the
      // runner is already held when it learns of the failure. The retry is the third send and
      // succeeds, giving a, b, b, a, b over two rounds.
      if (sent.size() != 2) return true;
      if (c.line_lost) runner->Hold();
      return false;
    });
    runner = &run;
    QString why;
    QObject::connect(&run, &SequenceRunner::Finished, [&](const QString& w) { why = w; });
    SequenceOptions options;
    options.gap_ms = 0;
    options.repeat = SequenceRepeat::kTimes;
    options.times = 2;
    run.Start({SavedFrame{"a", "01", true, false, true}, SavedFrame{"b", "02", true, false, true}},
              options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 2; }, 20000));
    EXPECT_EQ(run.Running(), c.line_lost);
    EXPECT_EQ(run.Held(), c.line_lost);
    // Called in both cases: the held sequence goes on with "b", while the stopped one must stay
    // stopped, its list still a, b.
    run.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 20000));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
