// SIGTERM, SIGINT and SIGHUP end the console as the window's close button
// does: the open port is closed, its line settings restored and its lock
// removed. The handler only writes the signal's number into a pipe; the event
// loop reads it and does the work. A second signal gets the default action.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
 public:
  // Once QApplication exists and before the window: the start-up scan is
  // covered too.
  QuitSignals();
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Whether one of the signals came. Before the event loop runs (the
  // start-up scan), the scan stops at the next name and main ends the
  // program once the window's construction returns.
  static bool Requested();
  // What the program ends with: after a signal 128 + its number, as a shell
  // reports it, else `normal`.
  static int ExitStatus(int normal);

 private:
  void Quit();

  QSocketNotifier* notifier_ = nullptr;
};
