// The bench panel beside the console window: it owns the panel's model,
// widgets, settings file, send history and sequence, and meets the window
// only through its controls and its hooks. Unused, the window is the seed's.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "app/panel/bench_model.h"
#include "app/panel/send_history.h"
#include "app/panel/sequence_runner.h"
#include "app/panel/settings_file.h"
#include "app/window/form_hooks.h"

class BenchPanel;
class LineControl;
class LogView;
class ModbusNotes;
class PortStatus;
class QAction;
class TForm1;

class Bench : public QObject, public FormHooks {
  Q_OBJECT

 public:
  Bench(TForm1& form, const QString& settings_path);
  ~Bench() override;

  BenchPanel* Panel() const { return panel_; }
  BenchModel& Model() { return *model_; }
  SequenceRunner& Sequence() { return *sequence_; }
  const SendHistory& History() const { return history_; }
  // F2, and the log's context-menu item.
  QAction* ToggleAction() const { return toggle_; }

  bool Shown() const;
  void SetShown(bool shown);
  // Puts frame i into the window's controls and clicks "发送".
  void SendSaved(int i);
  void SaveCurrent();
  void StartSequence();
  void StopSequence();

  bool EditKeyPress(QKeyEvent& event) override;
  void FrameSent(bool refused) override;
  void ChunkReceived() override;
  void PortOpened() override;
  void Traffic(bool sent, unsigned long bytes) override;
  PortStatus& Status() { return *status_; }
  LineControl& Line() { return *line_; }

 private:
  void CreateActions();
  void BindPortControls();
  void ApplyOptions();
  void Apply(const QString& text, bool hex, bool crc);
  HistoryFrame Typing() const;
  bool SendForSequence(const SavedFrame& frame);
  void ShowProgress(const QString& message);
  void TimerTicked();
  void AutoSendToggled(bool on);
  void Edited();
  bool CanWiden() const;
  LogView* View() const;

  TForm1& form_;
  SettingsFile file_;
  std::unique_ptr<BenchModel> model_;
  BenchPanel* panel_ = nullptr;
  QAction* toggle_ = nullptr;
  std::vector<QAction*> send_keys_;
  SendHistory history_;
  std::unique_ptr<SequenceRunner> sequence_;
  // What showing the panel added to the window's width, given back on hiding.
  int added_width_ = 0;
  bool edited_ = false;
  // Set by FrameSent during a send this panel started.
  bool sent_seen_ = false;
  bool sent_ok_ = false;
  QElapsedTimer last_tick_;
  QTimer period_idle_;
  std::unique_ptr<ModbusNotes> modbus_;
  std::unique_ptr<PortStatus> status_;
  std::unique_ptr<LineControl> line_;
};
