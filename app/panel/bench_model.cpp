/*
 * Holds the settings and tells others when they change. Setters that replace a value return early
 * when it would stay the same, and otherwise finish in FramesEdited or OptionsEdited, which redraw
 * the views first and then emit Edited. The early returns also end the loop in which a widget
 * calls the model and the model redraws the widget. SetShown is silent.
 */
#include "app/panel/bench_model.h"

#include <algorithm>

void BenchModel::FramesEdited() {
  emit FramesChanged();
  emit Edited();
}

void BenchModel::OptionsEdited() {
  emit OptionsChanged();
  emit Edited();
}

void BenchModel::AddFrame(const SavedFrame& frame) {
  s_.frames.push_back(frame);
  FramesEdited();
}

void BenchModel::RenameFrame(size_t i, const QString& name) {
  if (i >= s_.frames.size() || s_.frames[i].name == name) return;
  s_.frames[i].name = name;
  FramesEdited();
}

void BenchModel::RemoveFrame(size_t i) {
  if (i >= s_.frames.size()) return;
  s_.frames.erase(s_.frames.begin() + long(i));
  FramesEdited();
}

// With three frames, moving row 2 by 1 clamps 3 back to 2 and returns 2 without a signal. The size
// check must come first, as an empty list would give the clamp an upper bound below its lower one.
size_t BenchModel::MoveFrame(size_t i, int by) {
  if (i >= s_.frames.size()) return i;
  const long to = std::clamp<long>(long(i) + by, 0, long(s_.frames.size()) - 1);
  if (to == long(i)) return i;
  const SavedFrame frame = s_.frames[i];
  // Moving row 0 of A B C by 1 erases A, leaving B C, and inserts it at 1: B A C.
  s_.frames.erase(s_.frames.begin() + long(i));
  s_.frames.insert(s_.frames.begin() + to, frame);
  FramesEdited();
  return size_t(to);
}

void BenchModel::SetInSequence(size_t i, bool ticked) {
  if (i >= s_.frames.size() || s_.frames[i].in_sequence == ticked) return;
  s_.frames[i].in_sequence = ticked;
  FramesEdited();
}

void BenchModel::SetIntervalMs(int ms) {
  // Clamped before the comparison, so 50 becomes 200 and is no edit if 200 is already set.
  ms = std::clamp(ms, kMinIntervalMs, kMaxIntervalMs);
  if (s_.interval_ms == ms) return;
  s_.interval_ms = ms;
  OptionsEdited();
}

void BenchModel::SetEnterSends(bool on) {
  if (s_.enter_sends == on) return;
  s_.enter_sends = on;
  OptionsEdited();
}

void BenchModel::SetHistoryKeys(bool on) {
  if (s_.history_keys == on) return;
  s_.history_keys = on;
  OptionsEdited();
}

void BenchModel::SetModbus(bool on) {
  if (s_.modbus == on) return;
  s_.modbus = on;
  OptionsEdited();
}

void BenchModel::SetText(const TextRules& text) {
  if (s_.text == text) return;
  s_.text = text;
  OptionsEdited();
}

void BenchModel::SetSequence(const SequenceOptions& sequence) {
  if (s_.sequence == sequence) return;
  s_.sequence = sequence;
  OptionsEdited();
}

void BenchModel::SetShown(bool shown) {
  s_.shown = shown;
}
