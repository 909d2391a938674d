#include "app/port_list/port_list_refresh.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QSocketNotifier>

#include "platform/ports/port_table.h"
#include "platform/ports/port_watch.h"

namespace {

unsigned NumberOf(const QString& com_name) {
  return com_name.mid(3).toUInt();
}

// What opens a combo box's drop-down: a click, F4, Alt+Up or Down, Space.
bool OpensTheList(QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) return true;
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space) return true;
  return (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) &&
         key->modifiers().testFlag(Qt::AltModifier);
}

}  // namespace

PortListRefresh::PortListRefresh(QComboBox* list, PortScanRecord start, QObject* parent)
    : QObject(parent),
      list_(list),
      watch_(std::make_unique<platform::PortWatch>(platform::PortsDirectory(),
                                                   platform::OpenDeviceEvents())) {
  trials_ = std::make_unique<PortTrials>(std::move(start), [this](const PortFound& found) {
    const QString name = QString::fromStdString(found.com_name);
    const QString tooltip = QString::fromStdString(found.tooltip);
    QMetaObject::invokeMethod(
        this, [this, name, tooltip] { Add(name, tooltip); }, Qt::QueuedConnection);
  });
  if (watch_->Fd() >= 0) {
    auto* notifier = new QSocketNotifier(watch_->Fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { TakeWatchChanges(); });
  }
  // The drop-down is a window of its own, shown each time the list opens.
  popup_ = list->view()->window();
  popup_key_ = popup_.data();
  list_key_ = list;
  popup_->installEventFilter(this);
  list->installEventFilter(this);
}

PortListRefresh::~PortListRefresh() {
  if (list_) list_->removeEventFilter(this);
  if (popup_) popup_->removeEventFilter(this);
  // No trial may report into a list that is going away.
  trials_.reset();
}

bool PortListRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_key_ && event->type() == QEvent::Show) trials_->Refresh(true);
  // An empty list shows no drop-down: the attempt to open it counts.
  if (watched == list_key_ && OpensTheList(event) && list_ && list_->count() == 0)
    trials_->Refresh(true);
  return QObject::eventFilter(watched, event);
}

void PortListRefresh::TakeWatchChanges() {
  if (watch_->TakeChanges()) trials_->Refresh(false);
}

void PortListRefresh::Add(const QString& name, const QString& tooltip) {
  if (!list_ || list_->findText(name) >= 0) return;
  const QString chosen = list_->currentIndex() >= 0 ? list_->currentText() : QString();
  int at = 0;
  while (at < list_->count() && NumberOf(list_->itemText(at)) < NumberOf(name)) ++at;
  list_->insertItem(at, name);
  list_->setItemData(at, tooltip, Qt::ToolTipRole);
  // An empty list makes its first entry the chosen one; nothing was chosen.
  list_->setCurrentIndex(chosen.isEmpty() ? -1 : list_->findText(chosen));
}
