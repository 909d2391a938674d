// The window's controls with their positions, texts and initial states.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "app/widgets/circle.h"
#include "app/widgets/style_sheet.h"
#include "app/window/Unit1.h"
#include "app/window/form_texts.h"

namespace {

// Makes a child at a fixed place, in the parent's coordinates. T needs a constructor that takes
// the parent alone. The parent owns the result, so the pointer returned must not be deleted
// separately.
template <class T>
T* Place(QWidget* parent, const char* name, QRect geometry) {
  auto* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

// The size is in pixels, not points, to match controls that are themselves placed in pixels.
void SetFontSize14(QWidget* widget) {
  QFont font = widget->font();
  font.setPixelSize(14);
  widget->setFont(font);
}

// Labels end at x = 65 (8 + 57) and are right-aligned, which leaves 7 pixels before the lists that
// PlaceList puts at x = 72.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int y) {
  auto* label = Place<QLabel>(parent, name, QRect(8, y, 57, 17));
  label->setText(text);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetFontSize14(label);
  return label;
}

QComboBox* PlaceList(QWidget* parent, const char* name, const QStringList& items, int index,
                     int y) {
  auto* list = Place<QComboBox>(parent, name, QRect(72, y, 100, 22));
  list->addItems(items);
  // This has to follow addItems, because Qt selects the first item added to an empty list. An
  // index of -1 then clears that choice.
  list->setCurrentIndex(index);
  return list;
}

// Leaves the geometry to the caller, since some buttons are placed by hand and CornerButton3 sits
// in a layout.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QGroupBox* PlaceGroup(QWidget* parent, const char* name, const QString& title, QRect geometry) {
  auto* group = Place<QGroupBox>(parent, name, geometry);
  group->setTitle(title);
  return group;
}

}  // namespace

// The order matters: the layout needs Panel2 from CreateLogSide, and SetTabOrder needs every
// control in place under this window. Memo1 is not made here and must exist before the call, as
// CreateLogSide and SetTabOrder both use it.
void TForm1::CreateComponents() {
  Comm1 = std::make_unique<serial::TComm>(nullptr);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quillary V2.0"));
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // The groups inside start at x = 8 and are 193 wide, so 209 leaves the same 8 pixels on the
  // right.
  Panel1->setFixedWidth(209);
  StyleBook1 = ConsoleStyleSheet();
  setStyleSheet(StyleBook1);
  CreatePortGroup();
  CreateSendGroup();
  CreateLogSide();
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Sets the interval without starting the timer. A send starts it when CheckBox2 is ticked, and
  // so does a port reopened after a hang-up if auto-send was running.
  Timer1->setInterval(1000);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  // Panel1 has a fixed width, so the stretch gives any further width of the window to the log
  // side.
  layout->addWidget(Panel2, 1);
  SetTabOrder();
}

// The opening handler reads these lists back in two ways: port name and baud rate by their text,
// data bits, parity and stop bits by the item's place. Reordering or inserting items in the latter
// three changes what is set on the port, even though the texts still look right.
void TForm1::CreatePortGroup() {
  GroupBox1 = PlaceGroup(Panel1, "GroupBox1", tr("串口参数"), QRect(8, 5, 193, 337));
  Label1 = PlaceLabel(GroupBox1, "Label1", tr("串口"), 32);
  // The stored items give way to the ports found at start.
  QStringList stored;
  for (int n = 1; n <= 10; ++n) stored << QStringLiteral(u"COM") + QString::number(n);
  ComboBox1 = PlaceList(GroupBox1, "ComboBox1", stored, -1, 32);
  Label2 = PlaceLabel(GroupBox1, "Label2", tr("波特率"), 64);
  // The chosen text is converted with toUInt, so each item must be a plain number. Place 3 makes
  // 9600 the starting rate.
  ComboBox2 =
      PlaceList(GroupBox1, "ComboBox2",
                {QStringLiteral(u"1200"), QStringLiteral(u"2400"), QStringLiteral(u"4800"),
                 QStringLiteral(u"9600"), QStringLiteral(u"19200"), QStringLiteral(u"38400"),
                 QStringLiteral(u"57600"), QStringLiteral(u"115200")},
                3, 64);
  Label3 = PlaceLabel(GroupBox1, "Label3", tr("数据位"), 97);
  // The place is cast straight to TByteSize, so "8" reaches the port as 3, not as 8.
  ComboBox3 = PlaceList(
      GroupBox1, "ComboBox3",
      {QStringLiteral(u"5"), QStringLiteral(u"6"), QStringLiteral(u"7"), QStringLiteral(u"8")}, 3,
      97);
  Label4 = PlaceLabel(GroupBox1, "Label4", tr("校验位"), 129);
  // The texts are translated, so ParityOf goes by place: 0 is none, 1 even, anything else odd.
  ComboBox4 = PlaceList(GroupBox1, "ComboBox4", {tr("无"), tr("偶"), tr("奇")}, 0, 129);
  Label5 = PlaceLabel(GroupBox1, "Label5", tr("停止位"), 161);
  ComboBox5 =
      PlaceList(GroupBox1, "ComboBox5",
                {QStringLiteral(u"1"), QStringLiteral(u"1.5"), QStringLiteral(u"2")}, 0, 161);
  // Radio buttons exclude one another among siblings of one parent, so this box of their own keeps
  // the pair a separate choice.
  GroupBox2 = PlaceGroup(GroupBox1, "GroupBox2", tr("校验码"), QRect(8, 200, 177, 81));
  RadioButton1 = Place<QRadioButton>(GroupBox2, "RadioButton1", QRect(24, 24, 120, 19));
  RadioButton1->setText(tr("无校验"));
  RadioButton1->setChecked(true);
  RadioButton2 = Place<QRadioButton>(GroupBox2, "RadioButton2", QRect(24, 48, 120, 19));
  RadioButton2->setText(tr("CRC16校验"));
  Circle1 = Place<TCircle>(GroupBox1, "Circle1", QRect(26, 298, 18, 18));
  // The caption doubles as the open or closed state: handlers compare it with OpenPortText() and
  // ClosePortText(). Any other text here would break those comparisons.
  CornerButton1 = MakeButton(GroupBox1, "CornerButton1", OpenPortText());
  CornerButton1->setGeometry(64, 294, 97, 26);
}

void TForm1::CreateSendGroup() {
  GroupBox3 = PlaceGroup(Panel1, "GroupBox3", tr("发送设置"), QRect(8, 348, 193, 97));
  CheckBox1 = Place<QCheckBox>(GroupBox3, "CheckBox1", QRect(32, 32, 120, 19));
  CheckBox1->setText(tr("十六进制"));
  // The window starts in hex mode. The box also decides software flow control at opening and
  // sending, and whether typed characters are filtered.
  CheckBox1->setChecked(true);
  SetFontSize14(CheckBox1);
  CheckBox2 = Place<QCheckBox>(GroupBox3, "CheckBox2", QRect(32, 64, 153, 19));
  CheckBox2->setText(tr("间隔1秒自动发送"));
  SetFontSize14(CheckBox2);
  CornerButton2 = MakeButton(Panel1, "CornerButton2", tr("清显示"));
  CornerButton2->setGeometry(48, 452, 105, 26);
}

void TForm1::CreateLogSide() {
  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel3 = new QWidget(Panel2);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  // The 26-pixel line and button plus the 3-pixel margins above and below make 32.
  Panel3->setFixedHeight(32);
  CornerButton3 = MakeButton(Panel3, "CornerButton3", tr("发送"));
  CornerButton3->setFixedSize(80, 26);
  // The sample is made of hex pairs and spaces, so it suits the hex mode the window starts in.
  Edit1 = new QLineEdit(QStringLiteral(u"01 03 00 11 00 01"), Panel3);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // Qt's default stops at 32,767 characters and cuts a longer paste silently.
  Edit1->setMaxLength(std::numeric_limits<int>::max());
  Edit1->setFixedHeight(26);
  SetFontSize14(Edit1);
  auto* bottom = new QHBoxLayout(Panel3);
  bottom->setContentsMargins(3, 3, 3, 3);
  bottom->setSpacing(6);
  bottom->addWidget(Edit1, 1);
  bottom->addWidget(CornerButton3);
  auto* side = new QVBoxLayout(Panel2);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  auto* log = new QVBoxLayout;
  log->setContentsMargins(5, 5, 5, 5);
  // Hidden until Ctrl+F, and then taking its height from the log alone.
  if (QWidget* find_bar = Memo1->FindBar()) log->addWidget(find_bar);
  log->addWidget(Memo1->Widget());
  // The stretch goes to the log, so a taller window gives its extra height there and the send line
  // keeps its own.
  side->addLayout(log, 1);
  side->addWidget(Panel3);
}

// The lists are visited from the bottom up, ComboBox5 to ComboBox1, and the log comes last.
void TForm1::SetTabOrder() {
  const QList<QWidget*> order = {ComboBox5, ComboBox4,      ComboBox3,     ComboBox2,
                                 ComboBox1, RadioButton1,   RadioButton2,  CornerButton1,
                                 CheckBox1, CheckBox2,      CornerButton2, CornerButton3,
                                 Edit1,     Memo1->Widget()};
  // Each call puts the second widget right after the first, so the chain must be built from the
  // front: 14 widgets take 13 calls.
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}
