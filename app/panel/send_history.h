// Frames sent before, recalled newest first as a shell recalls commands.
// Kept in memory only.
#pragma once

#include <QString>
#include <deque>
#include <optional>

struct HistoryFrame {
  QString text;
  bool hex = true;
  bool crc = false;
  bool operator==(const HistoryFrame&) const = default;
};

class SendHistory {
 public:
  static constexpr size_t kLimit = 100;

  // A frame went out: it becomes the newest (unless it is the newest
  // already) and recalling starts again from the line being typed.
  void Sent(const HistoryFrame& frame);
  // One step older; `typing` is what the controls hold, kept for the way
  // back. Nothing when there is nothing older.
  std::optional<HistoryFrame> Older(const HistoryFrame& typing);
  // One step newer, ending at the line that was being typed.
  std::optional<HistoryFrame> Newer();

  size_t Size() const { return frames_.size(); }

 private:
  std::deque<HistoryFrame> frames_;  // newest first
  // -1: at the line being typed.
  long at_ = -1;
  HistoryFrame typing_;
};
