// What happens to the port beyond the user's clicks: its events in the log,
// and a port that hung up reopened when its device returns.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "app/handler_guard.h"
#include "app/port_list/port_fingerprint.h"
#include "app/port_list/port_return.h"
#include "app/window/Unit1.h"
#include "app/window/form_texts.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"

void TForm1::OwnStep(const std::function<void()>& step) {
  own_step_ = true;
  try {
    step();
  } catch (...) {
    own_step_ = false;
    throw;
  }
  own_step_ = false;
}

void TForm1::LogPortEvent(const QString& text) {
  if (!port_events_in_log_) return;
  Memo1->AppendTraffic(StampedLine(LogTag::Event, text.toUtf8(), text::Encoding::kSeed));
}

void TForm1::SetReopenOnReturn(bool on) {
  reopen_on_return_ = on;
  if (!on) StopWaitingForReturn();
}

bool TForm1::WaitForReturn(const QString& name, bool auto_send) {
  // Another port chosen while this one was open: nothing would be reopened.
  if (ComboBox1->currentText() != name) return false;
  const std::string device = platform::ResolvePortName(name.toStdString());
  // A server's return cannot be told without connecting to it.
  if (platform::HasUrlScheme(device)) return false;
  StopWaitingForReturn();
  auto* watch = new PortReturnWatch(name.toStdString(), PortFingerprint(device), this);
  return_watch_ = watch;
  resume_auto_send_ = auto_send;
  connect(watch, &PortReturnWatch::returned, this, [this, watch, name] {
    if (return_watch_ == watch) PortReturned(name);
  });
  // Another port chosen meanwhile: that one is the user's now.
  connect(ComboBox1, &QComboBox::currentTextChanged, watch,
          [this, watch, name](const QString& now) {
            if (return_watch_ == watch && now != name) StopWaitingForReturn();
          });
  emit waitingForReturnChanged(true);
  return true;
}

void TForm1::StopWaitingForReturn() {
  if (!return_watch_) return;
  // Later: this may run inside one of the watch's own signals.
  return_watch_->deleteLater();
  return_watch_ = nullptr;
  emit waitingForReturnChanged(false);
}

void TForm1::PortReturned(const QString& name) {
  const bool resume = resume_auto_send_;
  StopWaitingForReturn();
  if (CornerButton1->text() != OpenPortText() || ComboBox1->currentText() != name) return;
  // Through the open handler, with the lists as they stand now.
  if (!RunHandler([this] { OwnStep([this] { CornerButton1Click(CornerButton1); }); })) return;
  LogPortEvent(tr("串口 %1 已重新打开").arg(name));
  if (resume && CheckBox2->isChecked()) Timer1->start();
  emit portReopened(name);
}
