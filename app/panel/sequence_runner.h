// Sends the ticked frames in list order, with a gap between them, each
// optionally after the reply to the one before, for one round, N rounds or
// until stopped.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/panel/bench_settings.h"

// Which frame comes next and how many rounds are done; no timing.
class SequencePlan {
 public:
  SequencePlan() = default;
  SequencePlan(size_t frames, SequenceRepeat repeat, int times)
      : frames_(frames), repeat_(repeat), times_(times) {}

  bool Done() const;
  // Meaningful while not done.
  size_t Next() const { return next_; }
  int RoundsDone() const { return rounds_; }
  // The frame Next() named went out.
  void Advance();

 private:
  size_t frames_ = 0;
  SequenceRepeat repeat_ = SequenceRepeat::kOnce;
  int times_ = 1;
  size_t next_ = 0;
  int rounds_ = 0;
};

class SequenceRunner : public QObject {
  Q_OBJECT

 public:
  // Sends one frame as a click on "发送" would; false when nothing went out
  // or the write was refused.
  using SendFrame = std::function<bool(const SavedFrame&)>;

  explicit SequenceRunner(SendFrame send, QObject* parent = nullptr);

  // Sends the first frame at once; an empty list does nothing.
  void Start(std::vector<SavedFrame> frames, const SequenceOptions& options);
  // Ends it; the frame being sent (the send handler is running) still goes.
  void Stop(const QString& why);
  // A received chunk; the reply when one is awaited.
  void ChunkReceived();
  // The line went away for a while: nothing is sent, and no reply awaited,
  // until Resume goes on with the frame after the last one sent. Held while
  // a frame was being sent (a box the send opened let the loss in), that
  // frame went with the line and is sent again.
  void Hold();
  void Resume();

  bool Running() const { return running_; }
  bool Held() const { return held_; }
  bool AwaitingReply() const { return awaiting_reply_; }
  const SequencePlan& Plan() const { return plan_; }
  // Next frame's name, while running.
  QString NextName() const;

 signals:
  // The next frame or the rounds done changed.
  void Progress();
  void Finished(const QString& why);

 private:
  void SendNext();
  void AfterFrame();

  SendFrame send_;
  std::vector<SavedFrame> frames_;
  SequenceOptions options_;
  SequencePlan plan_;
  bool running_ = false;
  bool awaiting_reply_ = false;
  bool held_ = false;
  // Holds so far, so a send can tell whether the line went away during it.
  unsigned holds_ = 0;
  QTimer gap_;
  QTimer reply_timeout_;
};
