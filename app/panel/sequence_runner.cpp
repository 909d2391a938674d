/*
 * Runs a list of frames through a send callback, driven by timers and received chunks. SendNext
 * sends the frame the plan points at and advances the plan, then waits for ChunkReceived or goes
 * straight to AfterFrame, which ends the run or starts the gap timer leading back to SendNext.
 * Hold stops both timers until Resume.
 */
#include "app/panel/sequence_runner.h"

bool SequencePlan::Done() const {
  if (frames_ == 0) return true;
  switch (repeat_) {
    case SequenceRepeat::kOnce:
      return rounds_ >= 1;
    case SequenceRepeat::kTimes:
      return rounds_ >= times_;
    case SequenceRepeat::kUntilStopped:
      return false;
  }
  return true;
}

void SequencePlan::Advance() {
  if (++next_ < frames_) return;
  // With 3 frames next_ goes 0, 1, 2; the third call wraps it to 0 and counts one round.
  next_ = 0;
  // Kept from overflowing on a sequence that runs for ever.
  if (rounds_ < (1 << 30)) ++rounds_;
}

SequenceRunner::SequenceRunner(SendFrame send, QObject* parent)
    : QObject(parent), send_(std::move(send)) {
  gap_.setSingleShot(true);
  reply_timeout_.setSingleShot(true);
  connect(&gap_, &QTimer::timeout, this, &SequenceRunner::SendNext);
  connect(&reply_timeout_, &QTimer::timeout, this,
          [this] { Stop(tr("%1 毫秒内没有回复，序列已停止").arg(options_.reply_timeout_ms)); });
}

void SequenceRunner::Start(std::vector<SavedFrame> frames, const SequenceOptions& options) {
  if (running_ || frames.empty()) return;
  frames_ = std::move(frames);
  options_ = options;
  plan_ = SequencePlan(frames_.size(), options.repeat, options.times);
  running_ = true;
  emit Progress();
  SendNext();
}

void SequenceRunner::Stop(const QString& why) {
  if (!running_) return;
  // Cleared before Finished is emitted, so a slot may call Start again.
  running_ = false;
  awaiting_reply_ = false;
  held_ = false;
  gap_.stop();
  reply_timeout_.stop();
  emit Finished(why);
}

QString SequenceRunner::NextName() const {
  if (!running_ || plan_.Done()) return {};
  return frames_[plan_.Next()].name;
}

void SequenceRunner::Hold() {
  if (!running_ || held_) return;
  held_ = true;
  // A count, because held_ is false again when send_ returns if Resume ran meanwhile too.
  ++holds_;
  // A reply to a frame sent before the loss can no longer come.
  awaiting_reply_ = false;
  gap_.stop();
  reply_timeout_.stop();
}

void SequenceRunner::Resume() {
  if (!running_ || !held_) return;
  held_ = false;
  // Not SendNext: the last frame may have gone out before the hold, and then the run ends here.
  AfterFrame();
}

void SequenceRunner::SendNext() {
  if (!running_ || held_) return;
  const SavedFrame frame = frames_[plan_.Next()];
  const unsigned holds = holds_;
  const bool sent = send_(frame);
  // A box the send opened may have let the user stop it meanwhile, or the
  // line go away: Resume sends the frame again.
  if (!running_ || holds_ != holds) return;
  if (!sent) {
    Stop(tr("“%1”未能发送，序列已停止").arg(frame.name));
    return;
  }
  plan_.Advance();
  emit Progress();
  if (options_.after_reply) {
    awaiting_reply_ = true;
    reply_timeout_.start(options_.reply_timeout_ms);
    return;
  }
  AfterFrame();
}

void SequenceRunner::ChunkReceived() {
  if (!running_ || !awaiting_reply_) return;
  awaiting_reply_ = false;
  reply_timeout_.stop();
  AfterFrame();
}

void SequenceRunner::AfterFrame() {
  if (plan_.Done()) {
    Stop(tr("序列完成，共 %1 轮").arg(plan_.RoundsDone()));
    return;
  }
  // Even a gap of 0 goes through the event loop, so AfterFrame never calls SendNext recursively.
  gap_.start(options_.gap_ms);
}
