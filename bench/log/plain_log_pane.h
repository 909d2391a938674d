// The straightforward pane: every line is rendered when it arrives and kept
// as text, shown in a read-only QPlainTextEdit that wraps at its width.
#pragma once

#include <QPointer>
#include <QStringList>

#include "app/log/log_pane.h"

class QPlainTextEdit;

class PlainLogPane : public LogPane {
 public:
  PlainLogPane();
  ~PlainLogPane() override;
  PlainLogPane(const PlainLogPane&) = delete;
  PlainLogPane& operator=(const PlainLogPane&) = delete;

  void AppendTraffic(const TrafficLine& line) override;
  void AppendSpacer() override;
  void Clear() override;
  qsizetype Count() const override;
  QString Line(qsizetype i) const override;
  QWidget* Widget() override;

 private:
  void Append(const QString& line);

  // The lines exactly as logged; the view shows control characters as
  // symbols so that a received CR or LF does not split a line on screen.
  QStringList lines_;
  QPointer<QPlainTextEdit> view_;
};

// Control characters replaced by their visible symbols (U+2400 block).
QString DisplayForm(const QString& line);
