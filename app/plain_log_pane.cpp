/*
 * Keeps the log twice: lines_ holds each line as it was given, and a read-only view shows it with
 * control characters made visible. Traffic and spacers also go through Append, so both copies grow
 * together, and Count and Line answer from lines_.
 */
#include "app/plain_log_pane.h"

#include <QPlainTextEdit>

QString DisplayForm(const QString& line) {
  QString shown = line;
  for (QChar& c : shown) {
    // Shifts into Unicode's control pictures: a line feed, 0x0A, becomes 0x240A and so does not
    // break the line in the view. DEL lies outside that run and has its own picture.
    if (c.unicode() < 0x20) c = QChar(char16_t(0x2400 + c.unicode()));
    else if (c.unicode() == 0x7F) c = QChar(char16_t(0x2421));
  }
  return shown;
}

PlainLogPane::PlainLogPane() : view_(new QPlainTextEdit) {
  view_->setObjectName(QStringLiteral("Memo1"));
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QFont font = view_->font();
  font.setPixelSize(14);
  view_->setFont(font);
}

// The parent window may already have taken the view down with it.
PlainLogPane::~PlainLogPane() { delete view_.data(); }

void PlainLogPane::Append(const QString& line) {
  lines_.append(line);
  view_->appendPlainText(DisplayForm(line));
}

void PlainLogPane::AppendTraffic(const TrafficLine& line) { Append(RenderLine(line)); }

void PlainLogPane::AppendSpacer() { Append(QStringLiteral(" ")); }

void PlainLogPane::Clear() {
  lines_.clear();
  view_->clear();
}

qsizetype PlainLogPane::Count() const { return lines_.size(); }

QString PlainLogPane::Line(qsizetype i) const { return lines_.at(i); }

QWidget* PlainLogPane::Widget() { return view_; }
