// The console window: port settings, open/close, the traffic log and the
// send line. Handlers are named after their control and event.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/frame/text_rules.h"
#include "app/log/log_pane.h"
#include "app/message_bridge.h"
#include "app/window/form_hooks.h"
#include "app/window/opening_fence.h"
#include "serial/comm.h"

class Bench;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QInputMethodEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class TCircle;
class PortReturnWatch;

using TBytes = std::vector<std::uint8_t>;

class TForm1 : public QWidget {
  Q_OBJECT

  // First, so that it outlives Comm1's notification window.
  MessageBridge bridge_;
  // Before Comm1 too: its notices are told apart in the same queue.
  OpeningFence fence_;

 public:
  // A null pane means the default one.
  explicit TForm1(std::unique_ptr<LogPane> pane = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  // Components, in the order the window declares them. Qt parents own the
  // widgets; Comm1 and Memo1 are owned here.
  std::unique_ptr<serial::TComm> Comm1;
  QWidget* Panel1 = nullptr;
  QString StyleBook1;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QLabel* Label4 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QLabel* Label5 = nullptr;
  QComboBox* ComboBox5 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QWidget* Panel2 = nullptr;
  TCircle* Circle1 = nullptr;
  QPushButton* CornerButton1 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QPushButton* CornerButton2 = nullptr;
  QWidget* Panel3 = nullptr;
  QPushButton* CornerButton3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  std::unique_ptr<LogPane> Memo1;
  QTimer* Timer1 = nullptr;

  void FormCreate(QObject* Sender);
  void FormClose(QObject* Sender, bool& Action);
  void FormResize(QObject* Sender);
  void CornerButton1Click(QObject* Sender);
  void CornerButton2Click(QObject* Sender);
  void CornerButton3Click(QObject* Sender);
  void Edit1KeyDown(QObject* Sender, quint16& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
  void Timer1Timer(QObject* Sender);
  void Comm1ReceiveData(serial::TObject* Sender, void* Buffer, serial::WORD BufferLength);
  void Comm1RequestHangup(serial::TObject* Sender);

  // The line built last, in either direction, as it went into the log.
  const QString& ViewString() const { return viewstring; }
  // Line ending, spaces, encoding and splitting of text; the seed's by default.
  void SetTextRules(const TextRules& rules);
  const TextRules& TextRulesInForce() const { return text_rules_; }
  // The bench panel beside the window (F2).
  Bench* BenchPanel() const { return bench_.get(); }

  // Extensions for the bench panel; never called, the window is as it was.
  // Ports added by hand: not offered in QUILLARY_PORTS mode, whose directory
  // is the caller's.
  bool AddPortAvailable() const;
  // "Add port…": asks for a device or URL and a COM number, offering the
  // lowest free one, until a port is added or the user cancels.
  void AddPortByHand();
  // Links `target` as COM`number` in the user's ports directory, or says in a
  // box why not; nothing is opened. True when the link was made.
  bool AddPort(const QString& target, unsigned number);
  // The number "Add port…" offers; 0 when none is free.
  unsigned FreePortNumber() const;
  // "Reopen when the device returns": after a hang-up, no box; the port is
  // opened again once its name stands for a device again, unless the user
  // chose another port or clicked meanwhile. Off by default.
  void SetReopenOnReturn(bool on);
  bool ReopenOnReturn() const { return reopen_on_return_; }
  bool WaitingForReturn() const { return !return_watch_.isNull(); }
  // "Port events in the log": openings, closings, hang-ups and reopenings as
  // lines of their own. Off by default.
  void SetPortEventsInLog(bool on) { port_events_in_log_ = on; }
  bool PortEventsInLog() const { return port_events_in_log_; }

 signals:
  // A hang-up closed the port; `waiting` when it will be reopened on return.
  void portHungUp(const QString& name, bool waiting);
  // The port that hung up is open again, auto-send resumed if it ran.
  void portReopened(const QString& name);
  void waitingForReturnChanged(bool waiting);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreatePortGroup();
  void CreateSendGroup();
  void CreateLogSide();
  void SetTabOrder();
  void BindEvents();
  void PlaceWindow();
  bool FilterEditKey(QKeyEvent* event);
  // Text an input method commits goes through the same filter as typed characters.
  void FilterEditInput(QInputMethodEvent* event);
  void SendBuffer(TBytes bytes);
  bool RefuseWithoutChoice();
  TrafficLine StampedLine(LogTag tag, QByteArray bytes, text::Encoding encoding) const;
  // What a text line is shown in: the seed's rendering in hex mode.
  text::Encoding TextEncoding() const;
  QString UnencodableText(char32_t c) const;
  // Runs a step of the window's own through the user's handlers.
  void OwnStep(const std::function<void()>& step);
  // A line of its own in the log, with "Port events in the log" ticked.
  void LogPortEvent(const QString& text);
  bool WaitForReturn(const QString& name, bool auto_send);
  void StopWaitingForReturn();
  void PortReturned(const QString& name);

  TBytes sbuf;
  TBytes rbuf;
  QString viewstring;
  // Ports closed because their device went away; a send that saw one leaves the timer alone.
  unsigned hangups_ = 0;
  TextRules text_rules_;
  // Lead bytes of a character the last received chunk ended inside, and its encoding.
  QByteArray rx_carry_;
  text::Encoding rx_encoding_ = text::Encoding::kSeed;
  std::unique_ptr<Bench> bench_;
  FormHooks no_hooks_;
  FormHooks* hooks_ = &no_hooks_;
  bool reopen_on_return_ = false;
  bool port_events_in_log_ = false;
  // The window's own closing after a hang-up, or its reopening: no user's click.
  bool own_step_ = false;
  QPointer<PortReturnWatch> return_watch_;
  bool resume_auto_send_ = false;
};

// The window, set as soon as it exists.
extern TForm1* Form1;
