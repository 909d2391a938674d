/*
 * Builds the panel's widgets and keeps them in step with a BenchModel. A user's edit travels by Qt
 * signal to a model setter, and the model's FramesChanged or OptionsChanged then calls ShowFrames
 * or ShowOptions to redraw from the stored settings. Both redraws block the widgets' signals while
 * they write, so a redraw is not taken for a new edit. Requests to save, send, start or stop leave
 * as signals, and the owner reports back through SetSequenceStatus, SetSequenceRunning and
 * SetRealPeriod. The constructor has to create the widgets before it fills them or binds the
 * options.
 */
#include "app/panel/bench_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "app/panel/bench_model.h"

namespace {

// Returns the pointer it was given, so a widget can be created, named and stored in one expression
// with its own type kept.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QSpinBox* MsSpin(const char* name, int low, int high) {
  auto* spin = Named(new QSpinBox, name);
  spin->setRange(low, high);
  spin->setSuffix(QObject::tr(" 毫秒"));
  // Without keyboard tracking valueChanged waits until typing is finished. Typing 1500 then
  // reaches the model once, not as 1, 15, 150 and 1500.
  spin->setKeyboardTracking(false);
  return spin;
}

// `row` counts from 0 and the shortcut from 1: row 0 shows Ctrl+1, row 8 shows Ctrl+9, and later
// rows show none. The tip depends on the position, so it has to be rebuilt when a frame moves.
QString FrameTip(const SavedFrame& f, int row) {
  QString tip = f.text + u'\n' + (f.hex ? QObject::tr("十六进制") : QObject::tr("文本"));
  if (f.crc) tip += QObject::tr("，CRC16校验");
  if (row < 9) tip += QStringLiteral("  Ctrl+%1").arg(row + 1);
  return tip;
}

}  // namespace

// The order matters: ShowFrames and ShowOptions write through the widget pointers that the Create
// calls and the lines below them set. The model's signals are connected last, after the first
// fill.
BenchPanel::BenchPanel(BenchModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("BenchPanel"));
  setFixedWidth(kWidth);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(CreateFrameGroup(), 1);
  column->addWidget(CreateSequenceGroup());
  column->addWidget(CreateLineGroup());
  column->addWidget(CreatePortGroup());
  column->addWidget(CreateOptionGroups());
  // The window keeps the seed's height: what does not fit scrolls.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("BenchScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The panel's width is fixed and there is no sideways scrolling, so a group that needs more than
  // the viewport's width is cut off.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always there, so the content's width does not change with its height.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The scroll area takes ownership of the content here, and with it of the groups laid out
  // inside.
  scroll->setWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  StatusLabel = Named(new QLabel, "StatusLabel");
  StatusLabel->setWordWrap(true);
  StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusLabel->setContentsMargins(4, 2, 4, 4);
  // Added to the outer layout and not to the content, so the status stays in view however far the
  // groups are scrolled.
  outer->addWidget(StatusLabel);
  ShowFrames();
  ShowOptions();
  BindOptions();
  connect(&model_, &BenchModel::FramesChanged, this, &BenchPanel::ShowFrames);
  connect(&model_, &BenchModel::OptionsChanged, this, &BenchPanel::ShowOptions);
}

QWidget* BenchPanel::CreateFrameGroup() {
  auto* group = Named(new QGroupBox(tr("保存的帧")), "FrameGroup");
  FrameList = Named(new QListWidget, "FrameList");
  // An item view starts editing on F2 and on double-click: F2 shows and
  // hides the panel, and a double-click sends.
  FrameList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FrameList->setMinimumHeight(110);
  SaveButton = Named(new QPushButton(tr("保存当前帧")), "SaveButton");
  SendButton = Named(new QPushButton(tr("发送")), "SendButton");
  RenameButton = Named(new QPushButton(tr("重命名")), "RenameButton");
  DeleteButton = Named(new QPushButton(tr("删除")), "DeleteButton");
  UpButton = Named(new QPushButton(tr("上移")), "UpButton");
  DownButton = Named(new QPushButton(tr("下移")), "DownButton");
  auto* buttons = new QGridLayout;
  buttons->addWidget(SaveButton, 0, 0);
  buttons->addWidget(SendButton, 0, 1);
  buttons->addWidget(RenameButton, 1, 0);
  buttons->addWidget(DeleteButton, 1, 1);
  buttons->addWidget(UpButton, 2, 0);
  buttons->addWidget(DownButton, 2, 1);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(FrameList, 1);
  layout->addLayout(buttons);
  connect(SaveButton, &QPushButton::clicked, this, &BenchPanel::SaveCurrentRequested);
  connect(SendButton, &QPushButton::clicked, this, [this] {
    // CurrentFrame gives -1 when nothing is selected, and then the click does nothing. The delete
    // button keeps the same rule, which also keeps -1 from being cast to a huge size_t.
    if (CurrentFrame() >= 0) emit SendRequested(CurrentFrame());
  });
  connect(FrameList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { emit SendRequested(FrameList->row(item)); });
  connect(RenameButton, &QPushButton::clicked, this, [this] {
    // editItem opens the editor even with the edit triggers off, as long as the item has the
    // editable flag that ShowFrames sets. The finished text comes back through itemChanged.
    if (QListWidgetItem* item = FrameList->currentItem()) FrameList->editItem(item);
  });
  connect(DeleteButton, &QPushButton::clicked, this, [this] {
    if (CurrentFrame() >= 0) model_.RemoveFrame(size_t(CurrentFrame()));
  });
  connect(UpButton, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(DownButton, &QPushButton::clicked, this, [this] { Move(1); });
  // The list emits itemChanged for a changed tick as well as for a changed name, so one handler
  // takes both.
  connect(FrameList, &QListWidget::itemChanged, this, &BenchPanel::FrameItemChanged);
  return group;
}

// Start and Stop only emit requests. Their enabled state changes when the owner calls
// SetSequenceRunning, not on the click itself.
QWidget* BenchPanel::CreateSequenceGroup() {
  auto* group = Named(new QGroupBox(tr("序列（依次发送勾选的帧）")), "SequenceGroup");
  GapSpin = MsSpin("GapSpin", 0, kMaxGapMs);
  AfterReplyBox = Named(new QCheckBox(tr("收到回复后再发下一帧")), "AfterReplyBox");
  TimeoutSpin = MsSpin("TimeoutSpin", 1, kMaxGapMs);
  RepeatList = Named(new QComboBox, "RepeatList");
  // The order must match SequenceRepeat, since the index is cast to it and back: 0 is kOnce, 1 is
  // kTimes, 2 is kUntilStopped. A new entry needs the same place in both.
  RepeatList->addItems({tr("一次"), tr("指定次数"), tr("直到停止")});
  TimesSpin = Named(new QSpinBox, "TimesSpin");
  TimesSpin->setRange(1, kMaxTimes);
  TimesSpin->setSuffix(tr(" 次"));
  TimesSpin->setKeyboardTracking(false);
  StartButton = Named(new QPushButton(tr("开始")), "StartButton");
  StopButton = Named(new QPushButton(tr("停止")), "StopButton");
  StopButton->setEnabled(false);
  ProgressLabel = Named(new QLabel, "ProgressLabel");
  MessageLabel = Named(new QLabel, "MessageLabel");
  MessageLabel->setWordWrap(true);
  auto* form = new QFormLayout;
  form->addRow(tr("帧间隔"), GapSpin);
  form->addRow(AfterReplyBox);
  form->addRow(tr("回复超时"), TimeoutSpin);
  auto* repeat = new QHBoxLayout;
  repeat->addWidget(RepeatList, 1);
  repeat->addWidget(TimesSpin, 1);
  form->addRow(tr("发送"), repeat);
  auto* run = new QHBoxLayout;
  run->addWidget(StartButton);
  run->addWidget(StopButton);
  form->addRow(run);
  form->addRow(ProgressLabel);
  form->addRow(MessageLabel);
  group->setLayout(form);
  connect(StartButton, &QPushButton::clicked, this, &BenchPanel::StartRequested);
  connect(StopButton, &QPushButton::clicked, this, &BenchPanel::StopRequested);
  return group;
}

QWidget* BenchPanel::CreateOptionGroups() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);

  auto* timer = Named(new QGroupBox(tr("自动发送")), "IntervalGroup");
  IntervalSpin = MsSpin("IntervalSpin", kMinIntervalMs, kMaxIntervalMs);
  IntervalSpin->setSingleStep(100);
  PeriodLabel = Named(new QLabel, "PeriodLabel");
  auto* timer_form = new QFormLayout(timer);
  timer_form->addRow(tr("间隔"), IntervalSpin);
  timer_form->addRow(tr("实际周期"), PeriodLabel);
  column->addWidget(timer);

  auto* keys = Named(new QGroupBox(tr("输入行")), "KeysGroup");
  EnterSendsBox = Named(new QCheckBox(tr("回车发送")), "EnterSendsBox");
  HistoryKeysBox = Named(new QCheckBox(tr("上/下键调出发送过的帧")), "HistoryKeysBox");
  auto* keys_column = new QVBoxLayout(keys);
  keys_column->addWidget(EnterSendsBox);
  keys_column->addWidget(HistoryKeysBox);
  column->addWidget(keys);

  auto* text = Named(new QGroupBox(tr("文本")), "TextGroup");
  LineEndingList = Named(new QComboBox, "LineEndingList");
  // The index is cast to text::LineEnding and back, so these entries must stay in that enum's
  // order.
  LineEndingList->addItems(
      {tr("无"), QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR LF")});
  KeepSpacesBox = Named(new QCheckBox(tr("保留空格")), "KeepSpacesBox");
  EncodingList = Named(new QComboBox, "EncodingList");
  // As with the line endings, the position is the value: the index is cast to text::Encoding.
  EncodingList->addItems({tr("原样（低8位）"), QStringLiteral("UTF-8"), QStringLiteral("GBK")});
  SplitLinesBox = Named(new QCheckBox(tr("接收的文本按换行分行")), "SplitLinesBox");
  auto* text_form = new QFormLayout(text);
  text_form->addRow(tr("行尾"), LineEndingList);
  text_form->addRow(KeepSpacesBox);
  text_form->addRow(tr("编码"), EncodingList);
  text_form->addRow(SplitLinesBox);
  column->addWidget(text);

  auto* log = Named(new QGroupBox(tr("日志")), "LogGroup");
  ModbusBox = Named(new QCheckBox(QStringLiteral("Modbus")), "ModbusBox");
  ModbusBox->setToolTip(tr("十六进制行若是 Modbus RTU 帧，在其下显示解析并校验 CRC"));
  NotingLabel = Named(new QLabel(tr("正在解析已记录的行…")), "NotingLabel");
  // An explicit hide is remembered by Qt, so the label stays hidden when the panel around it is
  // shown, until someone shows it by name.
  NotingLabel->hide();
  auto* log_column = new QVBoxLayout(log);
  log_column->addWidget(ModbusBox);
  log_column->addWidget(NotingLabel);
  column->addWidget(log);
  return box;
}

// Nothing is connected here. The widgets are handed out together by Line(), whose lamp order is
// CTS, DSR, RI, DCD.
QWidget* BenchPanel::CreateLineGroup() {
  auto* group = Named(new QGroupBox(tr("线路")), "LineGroup");
  DtrBox = Named(new QCheckBox(QStringLiteral("DTR")), "DtrBox");
  RtsBox = Named(new QCheckBox(QStringLiteral("RTS")), "RtsBox");
  BreakButton = Named(new QPushButton(tr("发送中断")), "BreakButton");
  BreakButton->setToolTip(tr("保持中断状态 %1 毫秒").arg(LineControl::kBreakMs));
  auto* controls = new QHBoxLayout;
  controls->addWidget(DtrBox);
  controls->addWidget(RtsBox);
  controls->addWidget(BreakButton, 1);
  auto* lamps = new QHBoxLayout;
  // Each pair holds the address of a member pointer, so the loop fills the fields themselves. The
  // name serves as the caption and, with "Lamp" added, as the object name: "CTS" gives "CTSLamp",
  // in capitals unlike the field CtsLamp.
  for (auto [lamp, name] : {std::pair{&CtsLamp, "CTS"}, std::pair{&DsrLamp, "DSR"},
                            std::pair{&RiLamp, "RI"}, std::pair{&DcdLamp, "DCD"}}) {
    *lamp = Named(new QLabel(QString::fromLatin1(name)), (name + std::string("Lamp")).c_str());
    (*lamp)->setAlignment(Qt::AlignCenter);
    (*lamp)->setProperty("lamp", QByteArray(LineControl::kOff));
    lamps->addWidget(*lamp);
  }
  // The colours are chosen by the "lamp" property, and its values here must match the LineControl
  // constants. Qt does not re-evaluate such selectors when a property changes, so whoever sets a
  // new state must also have the label's style polished again.
  group->setStyleSheet(QStringLiteral(
      "QLabel[lamp] { border: 1px solid #999; border-radius: 3px; padding: 1px 4px; }"
      "QLabel[lamp=\"on\"] { background: #3c3; color: black; }"
      "QLabel[lamp=\"off\"] { background: #ddd; color: black; }"
      "QLabel[lamp=\"unavailable\"] { background: transparent; color: #999; "
      "border-style: dashed; }"));
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(controls);
  layout->addLayout(lamps);
  return group;
}

// ReopenBox and EventsBox are not among the widgets that BindOptions and ShowOptions handle, so a
// redraw of the options leaves them as they are.
QWidget* BenchPanel::CreatePortGroup() {
  auto* group = Named(new QGroupBox(tr("串口")), "PortGroup");
  AddPortButton = Named(new QPushButton(tr("添加串口…")), "AddPortButton");
  ReopenBox = Named(new QCheckBox(tr("设备返回时重新打开")), "ReopenBox");
  EventsBox = Named(new QCheckBox(tr("串口事件写入日志")), "EventsBox");
  WaitingLabel = Named(new QLabel(tr("正在等待设备返回…")), "WaitingLabel");
  WaitingLabel->hide();
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(AddPortButton);
  layout->addWidget(ReopenBox);
  layout->addWidget(EventsBox);
  layout->addWidget(WaitingLabel);
  return group;
}

// Options that stand alone go straight to their setter in the model. Those that belong to
// SequenceOptions or TextRules go through a Take method, because the model accepts these structs
// only whole.
void BenchPanel::BindOptions() {
  connect(IntervalSpin, &QSpinBox::valueChanged, &model_, &BenchModel::SetIntervalMs);
  connect(EnterSendsBox, &QCheckBox::toggled, &model_, &BenchModel::SetEnterSends);
  connect(HistoryKeysBox, &QCheckBox::toggled, &model_, &BenchModel::SetHistoryKeys);
  connect(ModbusBox, &QCheckBox::toggled, &model_, &BenchModel::SetModbus);
  for (QSpinBox* spin : {GapSpin, TimeoutSpin, TimesSpin}) {
    connect(spin, &QSpinBox::valueChanged, this, &BenchPanel::TakeSequenceOptions);
  }
  connect(AfterReplyBox, &QCheckBox::toggled, this, &BenchPanel::TakeSequenceOptions);
  connect(RepeatList, &QComboBox::currentIndexChanged, this, &BenchPanel::TakeSequenceOptions);
  connect(LineEndingList, &QComboBox::currentIndexChanged, this, &BenchPanel::TakeTextOptions);
  connect(EncodingList, &QComboBox::currentIndexChanged, this, &BenchPanel::TakeTextOptions);
  connect(KeepSpacesBox, &QCheckBox::toggled, this, &BenchPanel::TakeTextOptions);
  connect(SplitLinesBox, &QCheckBox::toggled, this, &BenchPanel::TakeTextOptions);
}

// Reads the whole group again whichever widget changed, so the other widgets must already show the
// model's values. A field added to SequenceOptions has to be read here too, or each edit resets it
// to its default.
void BenchPanel::TakeSequenceOptions() {
  SequenceOptions s;
  s.gap_ms = GapSpin->value();
  s.after_reply = AfterReplyBox->isChecked();
  s.reply_timeout_ms = TimeoutSpin->value();
  s.repeat = SequenceRepeat(RepeatList->currentIndex());
  s.times = TimesSpin->value();
  model_.SetSequence(s);
}

void BenchPanel::TakeTextOptions() {
  TextRules t;
  t.line_ending = text::LineEnding(LineEndingList->currentIndex());
  t.keep_spaces = KeepSpacesBox->isChecked();
  t.encoding = text::Encoding(EncodingList->currentIndex());
  t.split_at_lf = SplitLinesBox->isChecked();
  model_.SetText(t);
}

void BenchPanel::ShowOptions() {
  const BenchSettings& s = model_.Settings();
  // Setting the widgets one by one would otherwise start the Take methods halfway. With a new gap
  // of 50 and a new timeout of 3000, GapSpin's signal would hand the model the gap of 50 with the
  // timeout still shown from before. Any option widget added below needs a blocker here as well.
  const QSignalBlocker blockers[] = {
      QSignalBlocker(IntervalSpin),  QSignalBlocker(EnterSendsBox), QSignalBlocker(HistoryKeysBox),
      QSignalBlocker(GapSpin),       QSignalBlocker(AfterReplyBox), QSignalBlocker(TimeoutSpin),
      QSignalBlocker(RepeatList),    QSignalBlocker(TimesSpin),     QSignalBlocker(LineEndingList),
      QSignalBlocker(KeepSpacesBox), QSignalBlocker(EncodingList),  QSignalBlocker(SplitLinesBox),
      QSignalBlocker(ModbusBox)};
  // A spin box clamps to its range, so a stored 50 would appear as 200. With signals blocked the
  // model is not told of the difference.
  IntervalSpin->setValue(s.interval_ms);
  EnterSendsBox->setChecked(s.enter_sends);
  HistoryKeysBox->setChecked(s.history_keys);
  GapSpin->setValue(s.sequence.gap_ms);
  AfterReplyBox->setChecked(s.sequence.after_reply);
  TimeoutSpin->setValue(s.sequence.reply_timeout_ms);
  // The timeout matters only when waiting for replies, so it is greyed out otherwise. Its value is
  // still shown and still read by TakeSequenceOptions.
  TimeoutSpin->setEnabled(s.sequence.after_reply);
  RepeatList->setCurrentIndex(int(s.sequence.repeat));
  TimesSpin->setValue(s.sequence.times);
  TimesSpin->setEnabled(s.sequence.repeat == SequenceRepeat::kTimes);
  LineEndingList->setCurrentIndex(int(s.text.line_ending));
  KeepSpacesBox->setChecked(s.text.keep_spaces);
  EncodingList->setCurrentIndex(int(s.text.encoding));
  SplitLinesBox->setChecked(s.text.split_at_lf);
  ModbusBox->setChecked(s.modbus);
}

// Items belong to rows, not to frames: the list is cut or extended at its end and then every row
// is rewritten. When the first of three frames is removed, the last item goes and the other two
// take over the remaining frames' data.
void BenchPanel::ShowFrames() {
  const std::vector<SavedFrame>& frames = model_.Frames();
  // Without this, setText alone would call FrameItemChanged while the item still had its old tick,
  // and that tick would be written to the new frame. The view still repaints, as only the list
  // widget's own signals are blocked.
  const QSignalBlocker blocker(FrameList);
  // Items are updated in place: a rename is committed from inside the item.
  while (FrameList->count() > int(frames.size()))
    delete FrameList->takeItem(FrameList->count() - 1);
  while (FrameList->count() < int(frames.size())) {
    // Passing the list to the constructor appends the item, so count() grows and the loop ends.
    auto* item = new QListWidgetItem(FrameList);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable |
                   Qt::ItemIsUserCheckable);
  }
  for (int row = 0; row < FrameList->count(); ++row) {
    QListWidgetItem* item = FrameList->item(row);
    const SavedFrame& f = frames[size_t(row)];
    item->setText(f.name);
    item->setToolTip(FrameTip(f, row));
    item->setCheckState(f.in_sequence ? Qt::Checked : Qt::Unchecked);
  }
}

// The signal does not say whether the tick or the name changed, so both are passed on to the
// model.
void BenchPanel::FrameItemChanged(QListWidgetItem* item) {
  const int row = FrameList->row(item);
  if (row < 0 || row >= int(model_.Frames().size())) return;
  model_.SetInSequence(size_t(row), item->checkState() == Qt::Checked);
  // A name of spaces only counts as empty, and " pump " is stored as "pump".
  const QString name = item->text().trimmed();
  // An emptied name gives way to the old one.
  if (name.isEmpty()) {
    ShowFrames();
    return;
  }
  model_.RenameFrame(size_t(row), name);
}

// The selection must be moved by hand: rewriting the rows leaves it on the old row, which now
// shows a different frame. Following the returned index lets repeated clicks carry the same frame
// along.
void BenchPanel::Move(int by) {
  const int row = CurrentFrame();
  if (row < 0) return;
  const size_t now = model_.MoveFrame(size_t(row), by);
  FrameList->setCurrentRow(int(now));
}

// Qt's -1 for no current row passes through unchanged. A row past the model's end also gives -1,
// which covers a list that has not yet been redrawn after a removal.
int BenchPanel::CurrentFrame() const {
  const int row = FrameList->currentRow();
  return row < int(model_.Frames().size()) ? row : -1;
}

void BenchPanel::SetSequenceStatus(const QString& progress, const QString& message) {
  ProgressLabel->setText(progress);
  MessageLabel->setText(message);
}

// Just one of the two buttons is enabled at a time. The state set at construction is the same as
// for `running` false.
void BenchPanel::SetSequenceRunning(bool running) {
  StartButton->setEnabled(!running);
  StopButton->setEnabled(running);
}

void BenchPanel::SetRealPeriod(const QString& text) {
  PeriodLabel->setText(text);
}
