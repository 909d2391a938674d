/*
 * Traffic lines and spacers alike go through Append, which stores the raw text and shows a
 * converted copy, so list and view fill and empty together.
 */
#include "bench/log/plain_log_pane.h"

#include <QPlainTextEdit>

#include "app/log/log_render.h"

QString DisplayForm(const QString& line) {
  QString shown = line;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    // CR 0x0D becomes 0x240D; DEL needs its own case, as 0x2400 + 0x7F would give 0x247F.
    if (u < 0x20 || u == 0x7F) c = QChar(char16_t(u == 0x7F ? 0x2421 : 0x2400 + u));
  }
  return shown;
}

PlainLogPane::PlainLogPane() : view_(new QPlainTextEdit) {
  view_->setObjectName(QStringLiteral("Memo1"));
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A word wider than the view must break, since no horizontal scroll bar reaches its end.
  view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font = view_->font();
  font.setPixelSize(14);
  view_->setFont(font);
}

// The parent window may already have taken the view down with it.
PlainLogPane::~PlainLogPane() {
  // QPointer is null by then, and deleting null does nothing.
  delete view_.data();
}

void PlainLogPane::Append(const QString& line) {
  lines_.append(line);
  view_->appendPlainText(DisplayForm(line));
}

void PlainLogPane::AppendTraffic(const TrafficLine& line) {
  Append(RenderLine(line));
}

void PlainLogPane::AppendSpacer() {
  Append(QStringLiteral(" "));
}

void PlainLogPane::Clear() {
  lines_.clear();
  view_->clear();
}

qsizetype PlainLogPane::Count() const {
  return lines_.size();
}

QString PlainLogPane::Line(qsizetype i) const {
  // Spacers count too; i must be within 0 to Count() - 1.
  return lines_.at(i);
}

QWidget* PlainLogPane::Widget() {
  return view_;
}
