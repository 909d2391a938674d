// Finding the ports at start and opening or closing the chosen one.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "app/port_list/port_list_refresh.h"
#include "app/port_list/port_tooltip.h"
#include "app/quit_signals.h"
#include "app/widgets/circle.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "app/window/form_texts.h"
#include "platform/claim/holder_snapshot.h"
#include "platform/net/net_scan.h"
#include "platform/ports/port_table.h"

namespace {

QString PortTooltip(const QString& name) {
  return QString::fromStdString(PortTooltipText(platform::ResolvePortName(name.toStdString())));
}

// By the item's place, "无", "偶", "奇", so that it holds in every language.
serial::TParity ParityOf(int index) {
  if (index == 0) return serial::TParity::None;
  if (index == 1) return serial::TParity::Even;
  return serial::TParity::Odd;
}

}  // namespace

void TForm1::FormCreate(QObject*) {
  ComboBox1->clear();
  PortScanRecord scan = PortScanRecord::Before();
  const platform::NetPortScan net_scan;  // network ports connect at once, not one by one
  // One walk of the processes for every name's holders; the locks are
  // still checked at each open.
  const platform::HolderSnapshot holders;
  for (unsigned n = kFirstPort; n <= kLastPort && !QuitSignals::Requested(); ++n) {
    const QString name = QStringLiteral("COM") + QString::number(n);
    try {
      Comm1->SetCommName(name.toStdU16String());
      Comm1->StartComm();
      ComboBox1->addItem(name);
      ComboBox1->setItemData(ComboBox1->count() - 1, PortTooltip(name), Qt::ToolTipRole);
      scan.Opened(n);
    } catch (const serial::ECommsError& error) {
      // A port that does not open is simply not listed, until it changes
      // or, when another program had it, until the list is opened.
      scan.Failed(n, IsBusy(error));
    } catch (...) {
      scan.Failed(n, false);
    }
    Comm1->StopComm();
  }
  // Qt selects the first item added; the list starts without a choice.
  ComboBox1->setCurrentIndex(-1);
  new PortListRefresh(ComboBox1, std::move(scan), this);
  if (ComboBox1->count() == 0 && !QuitSignals::Requested())
    ShowMessage(tr("没有可用的串口，请检查是否占用或损坏！"));
}

void TForm1::CornerButton1Click(QObject*) {
  // The user's own click ends the wait for a device to return.
  if (!own_step_) StopWaitingForReturn();
  if (ComboBox1->count() == 0) {
    ShowMessage(tr("请检查是否有串口设备！"));
    return;
  }
  const bool opening = CornerButton1->text() == OpenPortText();
  if (opening && RefuseWithoutChoice()) return;
  const bool was_open = Comm1->Handle() != 0;
  Comm1->StopComm();
  fence_.Advance();
  if (!opening) {
    CornerButton1->setText(OpenPortText());
    Circle1->SetFillColor(kClosedRim);
    Timer1->stop();
    if (was_open && !own_step_)
      LogPortEvent(tr("串口 %1 已关闭").arg(QString::fromStdU16String(Comm1->CommName())));
    return;
  }
  Comm1->SetCommName(ComboBox1->currentText().toStdU16String());
  Comm1->SetBaudRate(ComboBox2->currentText().toUInt());
  Comm1->SetByteSize(static_cast<serial::TByteSize>(ComboBox3->currentIndex()));
  const bool flow = !CheckBox1->isChecked();
  Comm1->SetInx_XonXoffFlow(flow);
  Comm1->SetOutx_XonXoffFlow(flow);
  Comm1->SetParity(ParityOf(ComboBox4->currentIndex()));
  Comm1->SetStopBits(static_cast<serial::TStopBits>(ComboBox5->currentIndex()));
  Comm1->SetParityCheck(true);
  CornerButton1->setText(ClosePortText());
  Comm1->StartComm();
  Circle1->SetFillColor(kOpenRim);
  hooks_->PortOpened();
  if (!own_step_) LogPortEvent(tr("串口 %1 已打开").arg(ComboBox1->currentText()));
}

bool TForm1::RefuseWithoutChoice() {
  if (ComboBox1->currentIndex() >= 0) return false;
  ShowMessage(tr("请先选择串口！"));
  return true;
}

void TForm1::Comm1RequestHangup(serial::TObject*) {
  // Both threads ask for the same loss, and a notice of an earlier opening
  // may come late: only the first one of the opening in force counts.
  if (!fence_.Passed() || Comm1->Handle() == 0 || CornerButton1->text() != ClosePortText()) return;
  const QString name = QString::fromStdU16String(Comm1->CommName());
  const bool auto_send = Timer1->isActive();
  ++hangups_;
  OwnStep([this] { CornerButton1Click(CornerButton1); });
  LogPortEvent(tr("串口 %1 已断开").arg(name));
  const bool waiting = reopen_on_return_ && WaitForReturn(name, auto_send);
  emit portHungUp(name, waiting);
  if (!waiting) ShowMessage(tr("串口 %1 已断开！").arg(name));
}
