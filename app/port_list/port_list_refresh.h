// Keeps the port list up to date after the start-up scan: ports plugged in,
// links added, and busy ports freed since, found without blocking the
// window. The list only ever gains entries.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/port_list/port_trials.h"

class QComboBox;
class QWidget;

namespace platform {
class PortWatch;
}

class PortListRefresh : public QObject {
  Q_OBJECT

 public:
  // Watches the port table, and `list` for its drop-down being opened.
  PortListRefresh(QComboBox* list, PortScanRecord start, QObject* parent);
  ~PortListRefresh() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TakeWatchChanges();
  // In COM order, the chosen entry (or none) still chosen.
  void Add(const QString& name, const QString& tooltip);

  QPointer<QComboBox> list_;
  QPointer<QWidget> popup_;
  // For telling them apart in eventFilter, which also sees them while they
  // are being destroyed; never used to reach them.
  const QObject* list_key_ = nullptr;
  const QObject* popup_key_ = nullptr;
  std::unique_ptr<platform::PortWatch> watch_;
  std::unique_ptr<PortTrials> trials_;
};
