/*
 * Joins the frame tool panel to the main form by working the form's own widgets: a saved or
 * sequenced frame is put into the input fields by Apply and goes out through a click on the form's
 * button, the same route as a typed one. What became of the click comes back through FrameSent.
 * Changes in the model arrive by signal, options to be pushed to the form by ApplyOptions and
 * edits to be saved by Edited. A running sequence and the form's timed sending exclude each other,
 * whichever starts second.
 */
#include "app/panel/bench.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "app/log/store_log_pane.h"
#include "app/panel/bench_panel.h"
#include "app/panel/line_control.h"
#include "app/panel/modbus_notes.h"
#include "app/panel/port_status.h"
#include "app/window/Unit1.h"

namespace {

constexpr int kAutoSendFontPx = 14;

// The keypad's Enter carries KeypadModifier, so that one is masked out; Enter with Shift, Ctrl or
// Alt does not match.
bool IsEnter(const QKeyEvent& e) {
  return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) &&
         (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool IsHistoryKey(const QKeyEvent& e) {
  return (e.key() == Qt::Key_Up || e.key() == Qt::Key_Down) &&
         (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

// The order matters: the panel refers to the model, the status and line helpers to widgets of the
// panel, and SetShown at the end uses the actions and both helpers.
Bench::Bench(TForm1& form, const QString& settings_path) : form_(form), file_(settings_path) {
  model_ = std::make_unique<BenchModel>(file_.Load());
  panel_ = new BenchPanel(*model_, &form_);
  panel_->hide();
  static_cast<QBoxLayout*>(form_.layout())->addWidget(panel_);
  sequence_ = std::make_unique<SequenceRunner>(
      [this](const SavedFrame& frame) { return SendForSequence(frame); });
  status_ = std::make_unique<PortStatus>(form_, *panel_->StatusLabel);
  line_ = std::make_unique<LineControl>(*form_.Comm1, panel_->Line());
  CreateActions();
  BindPortControls();
  connect(model_.get(), &BenchModel::Edited, this, &Bench::Edited);
  connect(model_.get(), &BenchModel::OptionsChanged, this, &Bench::ApplyOptions);
  connect(panel_, &BenchPanel::SaveCurrentRequested, this, &Bench::SaveCurrent);
  connect(panel_, &BenchPanel::SendRequested, this, &Bench::SendSaved);
  connect(panel_, &BenchPanel::StartRequested, this, &Bench::StartSequence);
  connect(panel_, &BenchPanel::StopRequested, this, &Bench::StopSequence);
  connect(sequence_.get(), &SequenceRunner::Progress, this, [this] { ShowProgress({}); });
  connect(sequence_.get(), &SequenceRunner::Finished, this, &Bench::ShowProgress);
  connect(form_.Timer1, &QTimer::timeout, this, &Bench::TimerTicked);
  connect(form_.CheckBox2, &QCheckBox::toggled, this, &Bench::AutoSendToggled);
  period_idle_.setSingleShot(true);
  connect(&period_idle_, &QTimer::timeout, this, [this] { panel_->SetRealPeriod(tr("未在发送")); });
  panel_->SetRealPeriod(tr("未在发送"));
  ApplyOptions();
  if (model_->Settings().shown) SetShown(true);
}

// The view was given a bare pointer to modbus_, which goes with this object, so it has to let go
// first.
Bench::~Bench() {
  if (LogView* view = View()) view->SetNoter(nullptr);
}

// The boxes take the form's present values before their signals are connected, so this first
// filling is not sent back to the form as a change.
void Bench::BindPortControls() {
  panel_->AddPortButton->setVisible(form_.AddPortAvailable());
  panel_->ReopenBox->setChecked(form_.ReopenOnReturn());
  panel_->EventsBox->setChecked(form_.PortEventsInLog());
  connect(panel_->AddPortButton, &QPushButton::clicked, this, [this] { form_.AddPortByHand(); });
  connect(panel_->ReopenBox, &QCheckBox::toggled, this,
          [this](bool on) { form_.SetReopenOnReturn(on); });
  connect(panel_->EventsBox, &QCheckBox::toggled, this,
          [this](bool on) { form_.SetPortEventsInLog(on); });
  connect(&form_, &TForm1::waitingForReturnChanged, panel_->WaitingLabel, &QWidget::setVisible);
  if (LogView* view = View()) {
    connect(view, &LogView::notingChanged, panel_->NotingLabel, &QWidget::setVisible);
  }
  // A closing, by a click or a hang-up, shows at once rather than at the next poll.
  connect(form_.CornerButton1, &QPushButton::clicked, this, [this] {
    if (Shown()) line_->Refresh();
  });
  // A sequence is held only when the form will wait for the port. From there portReopened resumes
  // it, or the end of the wait without a reopening stops it.
  connect(&form_, &TForm1::portHungUp, this, [this](const QString&, bool waiting) {
    if (waiting) sequence_->Hold();
    if (Shown()) line_->Refresh();
  });
  connect(&form_, &TForm1::portReopened, sequence_.get(), &SequenceRunner::Resume);
  connect(&form_, &TForm1::waitingForReturnChanged, this, [this](bool waiting) {
    if (waiting) return;
    // The reopening, if there is one, is told after the wait's end.
    QTimer::singleShot(0, this, [this] {
      if (sequence_->Held()) sequence_->Stop(tr("串口没有重新打开，序列已停止"));
    });
  });
}

void Bench::PortOpened() {
  status_->Opened();
  if (Shown()) line_->Refresh();
}

void Bench::Traffic(bool sent, unsigned long bytes) {
  status_->Traffic(sent, bytes);
}

// Null when the form's log is not a StoreLogPane, so callers check before they use it.
LogView* Bench::View() const {
  auto* pane = dynamic_cast<StoreLogPane*>(form_.Memo1.get());
  return pane ? pane->View() : nullptr;
}

void Bench::CreateActions() {
  toggle_ = new QAction(tr("帧工具面板"), this);
  toggle_->setObjectName(QStringLiteral("BenchToggle"));
  toggle_->setCheckable(true);
  toggle_->setShortcut(QKeySequence(Qt::Key_F2));
  toggle_->setShortcutContext(Qt::WindowShortcut);
  form_.addAction(toggle_);
  connect(toggle_, &QAction::toggled, this, &Bench::SetShown);
  form_.Memo1->AddMenuAction(toggle_);
  // Ctrl+1 to Ctrl+9 send the frames at indexes 0 to 8; a key beyond the end of the list is
  // ignored by SendSaved.
  for (int n = 1; n <= 9; ++n) {
    auto* send = new QAction(this);
    send->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)));
    send->setShortcutContext(Qt::WindowShortcut);
    // Live only while the panel is there to show what they send.
    send->setEnabled(false);
    form_.addAction(send);
    connect(send, &QAction::triggered, this, [this, n] { SendSaved(n - 1); });
    send_keys_.push_back(send);
  }
}

// isHidden tells whether the panel itself was hidden, so the answer is right even before the form
// is on screen, when isVisible would be false.
bool Bench::Shown() const {
  return !panel_->isHidden();
}

// A maximized or full-screen window has no width to gain, and one whose right edge would leave the
// screen's free area must not grow; the panel then takes its room from the log.
bool Bench::CanWiden() const {
  if (form_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return false;
  const QScreen* screen = form_.screen() ? form_.screen() : QGuiApplication::primaryScreen();
  if (!screen) return true;
  return form_.frameGeometry().right() + BenchPanel::kWidth <= screen->availableGeometry().right();
}

void Bench::SetShown(bool shown) {
  // When the call does not come from the action, setChecked runs SetShown again through toggled.
  // That inner call does the work, and the outer one returns at the next check because the panel
  // is already as asked.
  if (shown != toggle_->isChecked()) toggle_->setChecked(shown);  // comes back here
  if (shown == Shown()) return;
  QLayout* layout = form_.layout();
  const int before = form_.width();
  if (shown) {
    // Asked before the panel is shown, since showing it may itself widen the window and spoil the
    // measure.
    const bool widen = CanWiden();
    panel_->show();
    // Laid out now rather than at the next event, so the widths read below already include any
    // growth the panel forced.
    layout->activate();
    if (widen) form_.resize(before + BenchPanel::kWidth, form_.height());
    // Taken from the log pane, unless the layout had to grow the window anyway.
    added_width_ = form_.width() - before;
  } else {
    panel_->hide();
    layout->activate();
    // Takes back only what showing added: a window of 800 that grew to 1100 recorded 300, and if
    // the user has since made it 1200 it returns to 900. If the window did not grow, or is
    // maximized now, its width is left alone.
    if (added_width_ > 0 && !(form_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
      form_.resize(before - added_width_, form_.height());
    added_width_ = 0;
  }
  for (QAction* send : send_keys_) send->setEnabled(shown);
  status_->SetShown(shown);
  line_->SetShown(shown);
  // The ports directory may have changed meanwhile (QUILLARY_PORTS is read each time).
  if (shown) panel_->AddPortButton->setVisible(form_.AddPortAvailable());
  // Goes before the save, so the file gets the new state.
  model_->SetShown(shown);
  // Showing the panel alone is no edit; a file already there keeps up.
  if (edited_ || file_.Existed()) file_.Save(model_->Settings());
}

void Bench::Edited() {
  edited_ = true;
  file_.Save(model_->Settings());
}

// Runs once at construction and again on each option change, so the decoder and the timer are
// compared first and left undisturbed when their own setting is the same.
void Bench::ApplyOptions() {
  const BenchSettings& s = model_->Settings();
  form_.SetTextRules(s.text);
  if (s.modbus != bool(modbus_)) {
    // A fresh decoder each time: replies are read against requests from the log's start.
    if (LogView* view = View()) view->SetNoter(nullptr);
    // The view was detached above because this destroys the decoder it pointed to.
    modbus_.reset(s.modbus ? new ModbusNotes : nullptr);
    if (LogView* view = View()) view->SetNoter(modbus_.get());
  }
  // Setting it restarts a running timer, even to the same value.
  if (form_.Timer1->interval() != s.interval_ms) form_.Timer1->setInterval(s.interval_ms);
  QCheckBox* tick = form_.CheckBox2;
  QFont font = tick->font();
  // Starts from the full size each time, so a shorter number after a long one gets its larger font
  // back.
  font.setPixelSize(kAutoSendFontPx);
  tick->setFont(font);
  if (s.interval_ms == kSeedIntervalMs) {
    tick->setText(QCoreApplication::translate("TForm1", "间隔1秒自动发送"));
    return;
  }
  tick->setText(tr("间隔%1毫秒自动发送").arg(s.interval_ms));
  // The tick keeps the seed's box: a long number gets a smaller font.
  while (tick->sizeHint().width() > tick->width() && font.pixelSize() > 9) {
    // The font must be set on each step for sizeHint to change. From 14 this takes at most five
    // steps, and 9 is the floor even if the text is still too wide.
    font.setPixelSize(font.pixelSize() - 1);
    tick->setFont(font);
  }
}

void Bench::Apply(const QString& text, bool hex, bool crc) {
  form_.Edit1->setText(text);
  form_.CheckBox1->setChecked(hex);
  (crc ? form_.RadioButton2 : form_.RadioButton1)->setChecked(true);
}

HistoryFrame Bench::Typing() const {
  return HistoryFrame{form_.Edit1->text(), form_.CheckBox1->isChecked(),
                      form_.RadioButton2->isChecked()};
}

void Bench::SendSaved(int i) {
  if (i < 0 || size_t(i) >= model_->Frames().size()) return;
  // A copy, so the frame stays whole whatever happens to the list while Apply and the click run
  // their handlers.
  const SavedFrame frame = model_->Frames()[size_t(i)];
  Apply(frame.text, frame.hex, frame.crc);
  form_.CornerButton3->click();
}

void Bench::SaveCurrent() {
  SavedFrame frame;
  frame.text = form_.Edit1->text();
  frame.name = frame.text.trimmed().isEmpty() ? tr("空帧") : frame.text.trimmed();
  frame.hex = form_.CheckBox1->isChecked();
  frame.crc = form_.RadioButton2->isChecked();
  model_->AddFrame(frame);
  panel_->FrameList->setCurrentRow(panel_->FrameList->count() - 1);
}

// True means the key was dealt with, which includes a repeated Enter that sends nothing and an
// arrow key with no frame further on in the history. With its option off, a key falls through to
// false.
bool Bench::EditKeyPress(QKeyEvent& event) {
  const BenchSettings& s = model_->Settings();
  if (s.enter_sends && IsEnter(event)) {
    // A held Enter would send a frame at the keyboard's repeat rate.
    if (!event.isAutoRepeat()) form_.CornerButton3->click();
    return true;
  }
  if (s.history_keys && IsHistoryKey(event)) {
    const std::optional<HistoryFrame> frame =
        event.key() == Qt::Key_Up ? history_.Older(Typing()) : history_.Newer();
    if (frame) Apply(frame->text, frame->hex, frame->crc);
    return true;
  }
  return false;
}

// A refused frame enters the history too; only the flag read by SendForSequence tells the two
// apart.
void Bench::FrameSent(bool refused) {
  history_.Sent(Typing());
  sent_seen_ = true;
  sent_ok_ = !refused;
}

void Bench::ChunkReceived() {
  sequence_->ChunkReceived();
}

// click() runs directly connected handlers before it returns, so FrameSent has set the flags by
// the time they are read. Clearing sent_seen_ first makes a click that never got as far as
// FrameSent count as a failure, instead of repeating the result of the send before.
bool Bench::SendForSequence(const SavedFrame& frame) {
  sent_seen_ = false;
  Apply(frame.text, frame.hex, frame.crc);
  form_.CornerButton3->click();
  return sent_seen_ && sent_ok_;
}

// The runner gets its own copy of the ticked frames, in list order, so later edits to the list do
// not reach a sequence already started.
void Bench::StartSequence() {
  if (sequence_->Running()) return;
  std::vector<SavedFrame> ticked;
  for (const SavedFrame& f : model_->Frames()) {
    if (f.in_sequence) ticked.push_back(f);
  }
  if (ticked.empty()) {
    panel_->SetSequenceStatus({}, tr("请先勾选要发送的帧"));
    return;
  }
  QString message;
  // The send handler would re-arm the timer with the sequence's first frame.
  if (form_.CheckBox2->isChecked()) {
    message = tr("已取消勾选“%1”").arg(form_.CheckBox2->text());
    form_.CheckBox2->setChecked(false);
  }
  // Shown before the start because ShowProgress keeps the message already there while the sequence
  // runs.
  panel_->SetSequenceStatus({}, message);
  sequence_->Start(std::move(ticked), model_->Settings().sequence);
}

void Bench::StopSequence() {
  sequence_->Stop(tr("已停止"));
}

// Progress comes with an empty message, which while running means keep the present one; once the
// sequence has ended, an empty message clears it.
void Bench::ShowProgress(const QString& message) {
  const SequenceRunner& run = *sequence_;
  panel_->SetSequenceRunning(run.Running());
  QString progress = tr("已完成 %1 轮").arg(run.Plan().RoundsDone());
  if (run.Running() && !run.Plan().Done()) {
    progress = tr("下一帧：%1").arg(run.NextName()) + u'\n' + progress;
  }
  panel_->SetSequenceStatus(
      progress, message.isEmpty() && run.Running() ? panel_->MessageLabel->text() : message);
}

// The other half of the exclusion in StartSequence. The unticking done there arrives here with
// false and does nothing.
void Bench::AutoSendToggled(bool on) {
  if (on && sequence_->Running()) {
    sequence_->Stop(tr("已勾选“%1”，序列已停止").arg(form_.CheckBox2->text()));
  }
}

// With an interval of 1000 ms, a gap under 4000 ms is shown as the real period and a longer one is
// taken for a pause. The first tick has nothing to measure from and shows none.
void Bench::TimerTicked() {
  const int interval = form_.Timer1->interval();
  // A gap much longer than the interval means the timer was off meanwhile.
  if (last_tick_.isValid() && last_tick_.elapsed() < 3 * qint64(interval) + 1000) {
    panel_->SetRealPeriod(tr("%1 毫秒").arg(last_tick_.elapsed()));
  }
  last_tick_.start();
  // Each tick pushes the idle timer back by the same limit, so it fires, and the label returns to
  // idle, only once the ticks have stopped.
  period_idle_.start(3 * interval + 1000);
}
