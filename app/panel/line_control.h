// DTR, RTS and break for the open port, and lamps for its modem lines. The
// ticks go through the component's control settings, so every later
// re-application of the settings keeps the user's choice; what they show is
// read back from the port. A line without modem lines (a pty, raw TCP) gets
// no control at all: its lamps say so, and nothing is made up.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>

#include "serial/comm.h"

class QCheckBox;
class QLabel;
class QPushButton;

struct LineWidgets {
  QCheckBox* dtr = nullptr;
  QCheckBox* rts = nullptr;
  QPushButton* brk = nullptr;
  std::array<QLabel*, 4> lamps{};  // CTS, DSR, RI, DCD
};

class LineControl : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 200;
  static constexpr int kBreakMs = 250;
  // A lamp's "lamp" property, for the style sheet and whoever looks.
  static constexpr const char* kOn = "on";
  static constexpr const char* kOff = "off";
  static constexpr const char* kUnavailable = "unavailable";

  // `poll_ms` <= 0: refreshed on the component's events and the user's
  // changes only.
  LineControl(serial::TComm& comm, const LineWidgets& widgets, int poll_ms = kPollMs,
              QObject* parent = nullptr);
  ~LineControl() override;

  // Shown: read now and every poll; the event handler is joined the first time.
  void SetShown(bool shown);
  void Refresh();
  bool Breaking() const { return breaking_.isActive(); }

 private:
  void Attach();
  void SetDtr(bool on);
  void SetRts(bool on);
  void StartBreak();
  void EndBreak();
  void ShowLamps(const char* state, serial::DWORD modem);

  serial::TComm& comm_;
  LineWidgets w_;
  QTimer poll_;
  QTimer breaking_;
  bool shown_ = false;
  bool attached_ = false;
  serial::TModemStateChangeEvent previous_;
};
