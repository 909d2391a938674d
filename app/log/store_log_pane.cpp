/*
 * Fans each line out: into the store first, then to the recorder while it records, and last to the
 * view and the find bar, which read the store when told of new lines. Either widget may already be
 * gone, so each use checks its pointer, while storing and recording go on without them.
 */
#include "app/log/store_log_pane.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/log/log_dialogs.h"

StoreLogPane::StoreLogPane(QWidget* parent)
    : view_(new LogView(store_, parent)), find_bar_(new ::FindBar(store_, view_, parent)) {
  view_->setObjectName(QStringLiteral("Memo1"));
  view_->SetRecorder(&recorder_);
  store_.SetPagingStopped([this](const std::string& dir, int error) {
    const QString text = LogFileError(
        QCoreApplication::translate("StoreLogPane",
                                    "旧的日志行不再移入临时文件，新的日志行留在内存中。无法写入"),
        QString::fromStdString(dir), error);
    // Told from inside an append: the box waits until the handler has returned.
    if (view_) QTimer::singleShot(0, view_, [text] { ShowLogError(text); });
  });
}

// Both widgets were given store_, and the view recorder_ too, so they must go before those members
// do. One already destroyed by its parent reads as null here, and deleting null does nothing.
StoreLogPane::~StoreLogPane() {
  delete find_bar_.data();
  delete view_.data();
}

// Also false once the view is gone.
bool StoreLogPane::StartRecording(const QString& path) {
  return view_ && view_->StartRecording(path);
}

void StoreLogPane::AppendTraffic(const TrafficLine& line) {
  store_.Append(line);
  if (recorder_.Recording()) recorder_.Append(line);
  if (view_) view_->LinesAppended();
  if (find_bar_) find_bar_->LinesAppended();
}

void StoreLogPane::AppendSpacer() {
  store_.AppendSpacer();
  if (recorder_.Recording()) recorder_.AppendSpacer();
  if (view_) view_->LinesAppended();
  if (find_bar_) find_bar_->LinesAppended();
}

void StoreLogPane::Clear() {
  store_.Clear();
  if (view_) view_->Cleared();
  if (find_bar_) find_bar_->Cleared();
}

void StoreLogPane::AddMenuAction(QAction* action) {
  if (view_) view_->AddMenuAction(action);
}
