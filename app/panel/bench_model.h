// The panel's settings as the user edits them. Every edit is told, so that
// the file follows; the widgets only show the model and call it.
#pragma once

#include <QObject>

#include "app/panel/bench_settings.h"

class BenchModel : public QObject {
  Q_OBJECT

 public:
  explicit BenchModel(BenchSettings settings, QObject* parent = nullptr)
      : QObject(parent), s_(std::move(settings)) {}

  const BenchSettings& Settings() const { return s_; }
  const std::vector<SavedFrame>& Frames() const { return s_.frames; }

  void AddFrame(const SavedFrame& frame);
  void RenameFrame(size_t i, const QString& name);
  void RemoveFrame(size_t i);
  // Moves frame i by `by` places, as far as the list goes; returns where it is now.
  size_t MoveFrame(size_t i, int by);
  void SetInSequence(size_t i, bool ticked);

  void SetIntervalMs(int ms);
  void SetEnterSends(bool on);
  void SetHistoryKeys(bool on);
  void SetModbus(bool on);
  void SetText(const TextRules& text);
  void SetSequence(const SequenceOptions& sequence);
  // Not an edit of the panel: showing it alone writes no file.
  void SetShown(bool shown);

 signals:
  void FramesChanged();
  void OptionsChanged();
  // Something the user set in the panel changed.
  void Edited();

 private:
  void FramesEdited();
  void OptionsEdited();

  BenchSettings s_;
};
