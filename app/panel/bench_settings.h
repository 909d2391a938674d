// What the user sets in the bench panel, kept between runs. Every default is
// the plain console's behaviour.
#pragma once

#include <QString>
#include <vector>

#include "app/frame/text_rules.h"

struct SavedFrame {
  QString name;
  QString text;
  bool hex = true;
  bool crc = false;
  // Ticked for the sequence.
  bool in_sequence = false;
  bool operator==(const SavedFrame&) const = default;
};

enum class SequenceRepeat { kOnce, kTimes, kUntilStopped };

struct SequenceOptions {
  int gap_ms = 100;
  bool after_reply = false;
  int reply_timeout_ms = 1000;
  SequenceRepeat repeat = SequenceRepeat::kOnce;
  int times = 2;
  bool operator==(const SequenceOptions&) const = default;
};

inline constexpr int kSeedIntervalMs = 1000;
// Each send holds the GUI thread 100 ms and 2 ms a byte.
inline constexpr int kMinIntervalMs = 200;
inline constexpr int kMaxIntervalMs = 99999;
inline constexpr int kMaxGapMs = 600000;
inline constexpr int kMaxTimes = 1000000;

struct BenchSettings {
  bool shown = false;
  std::vector<SavedFrame> frames;
  int interval_ms = kSeedIntervalMs;
  bool enter_sends = false;
  bool history_keys = false;
  // Modbus RTU frames in hex lines decoded under them in the log view.
  bool modbus = false;
  TextRules text;
  SequenceOptions sequence;
  bool operator==(const BenchSettings&) const = default;
};
