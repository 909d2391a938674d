// The panel's widgets: saved frames, the sequence, the line and port groups,
// the auto-send interval, the input line's keys and the text options. It
// shows the model and hands the user's edits to it; sending is asked for
// with signals. The line and port groups are driven by the Bench.
#pragma once

#include <QWidget>

#include "app/panel/line_control.h"

class BenchModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

class BenchPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 280;

  explicit BenchPanel(BenchModel& model, QWidget* parent = nullptr);

  // The selected frame, or -1.
  int CurrentFrame() const;
  void SetSequenceStatus(const QString& progress, const QString& message);
  void SetSequenceRunning(bool running);
  void SetRealPeriod(const QString& text);
  LineWidgets Line() const {
    return {DtrBox, RtsBox, BreakButton, {CtsLamp, DsrLamp, RiLamp, DcdLamp}};
  }

  QListWidget* FrameList = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* SendButton = nullptr;
  QPushButton* RenameButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* UpButton = nullptr;
  QPushButton* DownButton = nullptr;
  QSpinBox* GapSpin = nullptr;
  QCheckBox* AfterReplyBox = nullptr;
  QSpinBox* TimeoutSpin = nullptr;
  QComboBox* RepeatList = nullptr;
  QSpinBox* TimesSpin = nullptr;
  QPushButton* StartButton = nullptr;
  QPushButton* StopButton = nullptr;
  QLabel* ProgressLabel = nullptr;
  QLabel* MessageLabel = nullptr;
  QSpinBox* IntervalSpin = nullptr;
  QLabel* PeriodLabel = nullptr;
  QCheckBox* EnterSendsBox = nullptr;
  QCheckBox* HistoryKeysBox = nullptr;
  QComboBox* LineEndingList = nullptr;
  QCheckBox* KeepSpacesBox = nullptr;
  QComboBox* EncodingList = nullptr;
  QCheckBox* SplitLinesBox = nullptr;
  QCheckBox* ModbusBox = nullptr;
  // Shown while the notes switched on catch up with a long log.
  QLabel* NotingLabel = nullptr;
  QCheckBox* DtrBox = nullptr;
  QCheckBox* RtsBox = nullptr;
  QPushButton* BreakButton = nullptr;
  QLabel* CtsLamp = nullptr;
  QLabel* DsrLamp = nullptr;
  QLabel* RiLamp = nullptr;
  QLabel* DcdLamp = nullptr;
  QPushButton* AddPortButton = nullptr;
  QCheckBox* ReopenBox = nullptr;
  QCheckBox* EventsBox = nullptr;
  QLabel* WaitingLabel = nullptr;
  // The open port's status, below the scrolled part.
  QLabel* StatusLabel = nullptr;

 signals:
  void SaveCurrentRequested();
  void SendRequested(int frame);
  void StartRequested();
  void StopRequested();

 private:
  QWidget* CreateFrameGroup();
  QWidget* CreateSequenceGroup();
  QWidget* CreateOptionGroups();
  QWidget* CreateLineGroup();
  QWidget* CreatePortGroup();
  void BindOptions();
  void ShowFrames();
  void ShowOptions();
  void FrameItemChanged(QListWidgetItem* item);
  void Move(int by);
  void TakeSequenceOptions();
  void TakeTextOptions();

  BenchModel& model_;
};
