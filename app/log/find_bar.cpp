/*
 * Ties an edit field, a status label and a LogFinder to the log view. Typed text goes to the
 * finder, whose Found signal makes the view show the match and whose Progress signal refreshes the
 * label. The view's own signals open and close the bar, and a key filter on the edit field handles
 * Enter and Escape.
 */
#include "app/log/find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

FindBar::FindBar(const LogStore& store, LogView* view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      finder_(store),
      edit_(new QLineEdit(this)),
      status_(new QLabel(this)) {
  setObjectName(QStringLiteral("FindBar"));
  edit_->setObjectName(QStringLiteral("FindEdit"));
  edit_->setPlaceholderText(tr("查找"));
  edit_->setClearButtonEnabled(true);
  edit_->installEventFilter(this);
  status_->setObjectName(QStringLiteral("FindStatus"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->addWidget(edit_, 1);
  layout->addWidget(status_);
  hide();
  connect(edit_, &QLineEdit::textEdited, this, &FindBar::TextEdited);
  connect(&finder_, &LogFinder::Found, view_, &LogView::ShowRange);
  connect(&finder_, &LogFinder::Progress, this, &FindBar::ShowStatus);
  connect(view_, &LogView::FindRequested, this, &FindBar::Open);
  connect(view_, &LogView::FindDismissed, this, &FindBar::Close);
}

void FindBar::Open() {
  show();
  edit_->setFocus(Qt::ShortcutFocusReason);
  edit_->selectAll();
}

void FindBar::Close() {
  // A dismissal from the view can arrive while the bar is hidden; the finder and the focus are
  // then left alone.
  if (isHidden()) return;
  finder_.Reset();
  hide();
  if (view_) view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::TextEdited(const QString& text) {
  // Typing on extends the match in place rather than jumping to the next one.
  if (!view_) return;
  const LogView::Pos from = finder_.HasMatch() ? finder_.MatchStart() : view_->SelectionStart();
  finder_.Search(text, from);
  ShowStatus();
}

QString FindBar::Status() const {
  if (finder_.Needle().isEmpty()) return {};
  const bool counting = !finder_.Counted();
  // A bare ellipsis stands in until a match or a final count is known, so a zero is not shown too
  // early.
  if (finder_.Seeking() || (counting && finder_.Total() == 0)) return QStringLiteral("…");
  const qint64 number = finder_.MatchNumber();
  return tr("第 %1 处，共 %2 处%3")
      .arg(number == 0 && finder_.HasMatch() ? QStringLiteral("?") : QString::number(number))
      .arg(finder_.Total())
      .arg(counting ? QStringLiteral("…") : QString());
}

void FindBar::ShowStatus() {
  status_->setText(Status());
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_ || event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape) {
    Close();
    return true;
  }
  // Returning false hands other keys to the edit field, so typing works as usual.
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  // textEdited does not fire when a program sets the text, so Enter first searches for a text the
  // finder does not have yet, and steps only when the two agree.
  if (finder_.Needle() != edit_->text())
    TextEdited(edit_->text());
  else if (key->modifiers() & Qt::ShiftModifier)
    finder_.Previous();
  else
    finder_.Next();
  ShowStatus();
  return true;
}
