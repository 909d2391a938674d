#include "app/log/store_log_pane.h"

StoreLogPane::StoreLogPane(QWidget* parent) : view_(new LogView(store_, parent)) {
  view_->setObjectName(QStringLiteral("Memo1"));
}

StoreLogPane::~StoreLogPane() {
  delete view_.data();
}

void StoreLogPane::AppendTraffic(const TrafficLine& line) {
  store_.Append(line);
  if (view_) view_->LinesAppended();
}

void StoreLogPane::AppendSpacer() {
  store_.AppendSpacer();
  if (view_) view_->LinesAppended();
}

void StoreLogPane::Clear() {
  store_.Clear();
  if (view_) view_->Cleared();
}
