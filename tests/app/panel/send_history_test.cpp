// Recalling sent frames as a shell recalls commands, and the sequence's
// order of frames and rounds.
#include <gtest/gtest.h>

#include "app/panel/send_history.h"
#include "app/panel/sequence_runner.h"

namespace {

// Exercises two classes directly, with no window or port: a history walked up with Older and down
// with Newer, and a plan that tells which frame of a sequence goes next. Older is handed the
// current input line, since the first step up must put that draft away for the last step down to
// return. The plan is driven as a sender would drive it: ask Done, take Next, send, then Advance.
HistoryFrame F(const char* text, bool hex = true, bool crc = false) {
  return HistoryFrame{QString::fromUtf8(text), hex, crc};
}

// An absent frame becomes "(none)", so one string comparison covers both outcomes and a failure
// prints readably; a frame with empty text would give "" instead.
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
  EXPECT_EQ(Text(h.Older(F("draft", false, true))), "c");
  // The draft is taken on the first step up alone. Had a later Older stored its argument,
  // "ignored" would come back below in place of the draft.
  const auto b = h.Older(F("ignored"));
  EXPECT_EQ(*b, F("b", false, true)) << "mode and check come back with the text";
  EXPECT_EQ(Text(h.Older(F("ignored"))), "a");
  EXPECT_EQ(Text(h.Older(F("ignored"))), "(none)") << "past the oldest";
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
  // Two "tick" entries and 150 numbers make 152; keeping the newest 100 leaves "50" to "149",
  // hence the "50" expected at the far end.
  for (int i = 0; i < 150; ++i) h.Sent(F(std::to_string(i).c_str()));
  EXPECT_EQ(h.Size(), SendHistory::kLimit);
  std::optional<HistoryFrame> oldest;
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
  // kOnce disregards the times value (3 frames, times 5, 3 sends), kTimes multiplies (3 frames, 4
  // rounds, 12 sends), and a plan without frames is done before its first send.
  const Case cases[] = {
      {SequenceRepeat::kOnce, 5, 3, 3},  {SequenceRepeat::kTimes, 4, 3, 12},
      {SequenceRepeat::kTimes, 1, 2, 2}, {SequenceRepeat::kUntilStopped, 1, 3, -1},
      {SequenceRepeat::kOnce, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.repeat) << " x" << c.times << " of " << c.frames);
    SequencePlan plan(c.frames, c.repeat, c.times);
    int sent = 0;
    // The cap of 100 ends the endless case. With 3 frames, after 7 sends Next must give 7 % 3 = 1
    // and RoundsDone 7 / 3 = 2.
    while (!plan.Done() && sent < 100) {
      EXPECT_EQ(plan.Next(), size_t(sent) % c.frames);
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

}  // namespace
