/*
 * Mirrors a serial port's DTR, RTS and modem lines in the panel's widgets and passes clicks back
 * to the port. Refresh reads the state anew and sets all the widgets; the poll timer, the
 * component's modem event and the click handlers all end there. A break is begun by StartBreak and
 * ended by a single-shot timer.
 */
#include "app/panel/line_control.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

#include "app/handler_guard.h"
#include "platform/types.h"

namespace {

// In the order of the lamps in LineWidgets: CTS, DSR, RI, DCD. ShowLamps pairs them by index, so
// MS_DSR_ON alone lights lamp 1.
constexpr serial::DWORD kLampBits[] = {platform::MS_CTS_ON, platform::MS_DSR_ON,
                                       platform::MS_RING_ON, platform::MS_RLSD_ON};

void SetLamp(QLabel& lamp, const char* state) {
  // Spares a restyling at each poll when the line has not moved.
  if (lamp.property("lamp").toByteArray() == state) return;
  lamp.setProperty("lamp", QByteArray(state));
  // A property the style sheet selects on is looked at again only when repolished.
  lamp.style()->unpolish(&lamp);
  lamp.style()->polish(&lamp);
}

}  // namespace

LineControl::LineControl(serial::TComm& comm, const LineWidgets& widgets, int poll_ms,
                         QObject* parent)
    : QObject(parent), comm_(comm), w_(widgets) {
  // Zero or less leaves the interval at 0, and SetShown then never starts the timer.
  if (poll_ms > 0) poll_.setInterval(poll_ms);
  breaking_.setSingleShot(true);
  breaking_.setInterval(kBreakMs);
  connect(&poll_, &QTimer::timeout, this, &LineControl::Refresh);
  connect(&breaking_, &QTimer::timeout, this, &LineControl::EndBreak);
  connect(w_.dtr, &QCheckBox::clicked, this, &LineControl::SetDtr);
  connect(w_.rts, &QCheckBox::clicked, this, &LineControl::SetRts);
  connect(w_.brk, &QPushButton::clicked, this, &LineControl::StartBreak);
  Refresh();
}

LineControl::~LineControl() {
  // What was there before goes back, so the component never calls into a gone panel.
  if (attached_) comm_.SetOnModemStateChange(std::move(previous_));
}

void LineControl::Attach() {
  // A second pass would save this object's own handler as previous_, and the handler would then
  // call itself without end.
  if (attached_) return;
  attached_ = true;
  previous_ = comm_.OnModemStateChange();
  comm_.SetOnModemStateChange([this](serial::TObject* sender, serial::DWORD event) {
    if (previous_) previous_(sender, event);
    // The handler stays installed while the panel is hidden, so shown_ keeps it from touching the
    // widgets then.
    if (shown_) Refresh();
  });
}

void LineControl::SetShown(bool shown) {
  shown_ = shown;
  if (!shown) {
    poll_.stop();
    return;
  }
  // Joined only once the panel is used: until then the window is the seed's.
  Attach();
  Refresh();
  if (poll_.interval() > 0) poll_.start();
}

void LineControl::Refresh() {
  const bool open = comm_.Handle() != 0;
  const bool lines = open && comm_.HasModemLines();
  // During a break the controls are locked, until EndBreak refreshes them.
  const bool usable = lines && !breaking_.isActive();
  w_.dtr->setEnabled(usable);
  w_.rts->setEnabled(usable);
  w_.brk->setEnabled(usable);
  for (QLabel* lamp : w_.lamps) lamp->setEnabled(open);
  const QSignalBlocker dtr(w_.dtr), rts(w_.rts);
  platform::DCB dcb{};
  if (lines && comm_.ReadCommState(dcb)) {
    // Other control modes, such as handshake, show as unticked.
    w_.dtr->setChecked(dcb.fDtrControl == platform::DTR_CONTROL_ENABLE);
    w_.rts->setChecked(dcb.fRtsControl == platform::RTS_CONTROL_ENABLE);
  } else if (!open) {
    // What the next opening will apply.
    w_.dtr->setChecked(comm_.DtrControl() == serial::TDtrControl::DtrEnable);
    w_.rts->setChecked(comm_.RtsControl() == serial::TRtsControl::RtsEnable);
  } else {
    // No lines to be up or down.
    w_.dtr->setChecked(false);
    w_.rts->setChecked(false);
  }
  if (!open) return ShowLamps(kOff, 0);
  if (!lines) return ShowLamps(kUnavailable, 0);
  ShowLamps(nullptr, comm_.GetModemState());
}

void LineControl::ShowLamps(const char* state, serial::DWORD modem) {
  // Compares addresses, not text, so callers must pass the constant itself.
  const bool unavailable = state == kUnavailable;
  for (size_t i = 0; i < w_.lamps.size(); ++i) {
    SetLamp(*w_.lamps[i], state ? state : (modem & kLampBits[i]) ? kOn : kOff);
    w_.lamps[i]->setToolTip(unavailable ? tr("此串口没有调制解调器信号线") : QString());
  }
}

void LineControl::SetDtr(bool on) {
  RunHandler([&] {
    comm_.SetDtrControl(on ? serial::TDtrControl::DtrEnable : serial::TDtrControl::DtrDisable);
  });
  // Reads the setting back, so the box shows what the port holds rather than what was clicked.
  Refresh();
}

void LineControl::SetRts(bool on) {
  RunHandler([&] {
    comm_.SetRtsControl(on ? serial::TRtsControl::RtsEnable : serial::TRtsControl::RtsDisable);
  });
  Refresh();
}

void LineControl::StartBreak() {
  if (breaking_.isActive() || !comm_.SetBreak()) return Refresh();
  // Started before Refresh, which looks at the timer to disable the controls.
  breaking_.start();
  Refresh();
}

void LineControl::EndBreak() {
  // Closed meanwhile: the line is let go with the port.
  comm_.ClearBreak();
  // A single-shot timer is already inactive when its timeout arrives, so this enables the controls
  // again if the port still has lines.
  Refresh();
}
