// The log pane that keeps lines compactly and draws only what is on screen.
#pragma once

#include <QPointer>

#include "app/log/find_bar.h"
#include "app/log/log_pane.h"
#include "app/log/log_recorder.h"
#include "app/log/log_store.h"
#include "app/log/log_view.h"

class StoreLogPane : public LogPane {
 public:
  explicit StoreLogPane(QWidget* parent = nullptr);
  ~StoreLogPane() override;

  void AppendTraffic(const TrafficLine& line) override;
  void AppendSpacer() override;
  void Clear() override;
  qsizetype Count() const override { return store_.Count(); }
  QString Line(qsizetype i) const override { return store_.Line(i); }
  QWidget* Widget() override { return view_; }
  QWidget* FindBar() override { return find_bar_; }
  void AddMenuAction(QAction* action) override;
  LogView* View() { return view_; }
  ::FindBar* Bar() { return find_bar_; }
  LogRecorder& Recorder() { return recorder_; }
  LogStore& Store() { return store_; }
  // Records every line from now on into `path`; a box says why it cannot.
  bool StartRecording(const QString& path);

 private:
  LogStore store_;
  LogRecorder recorder_;
  // The widget may be destroyed with its parent window before the pane.
  QPointer<LogView> view_;
  QPointer<::FindBar> find_bar_;
};
