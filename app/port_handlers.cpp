// Finding the ports at start and opening or closing the chosen one.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "app/Unit1.h"
#include "app/circle.h"
#include "app/dialogs.h"
#include "app/form_texts.h"
#include "platform/net_scan.h"
#include "platform/port_table.h"

namespace {

QString PortTooltip(const QString& name) {
  return QString::fromStdString(platform::ResolvePortName(name.toStdString()));
}

serial::TParity ParityOf(const QString& text) {
  if (text == u"无") return serial::TParity::None;
  if (text == u"偶") return serial::TParity::Even;
  return serial::TParity::Odd;
}

}  // namespace

void TForm1::FormCreate(QObject*) {
  ComboBox1->clear();
  const platform::NetPortScan net_scan;  // network ports connect at once, not one by one
  for (int n = 1; n <= 32; ++n) {
    const QString name = QStringLiteral("COM") + QString::number(n);
    try {
      Comm1->SetCommName(name.toStdU16String());
      Comm1->StartComm();
      ComboBox1->addItem(name);
      ComboBox1->setItemData(ComboBox1->count() - 1, PortTooltip(name), Qt::ToolTipRole);
    } catch (...) {
      // A port that does not open is simply not listed.
    }
    Comm1->StopComm();
  }
  // Qt selects the first item added; the list starts without a choice.
  ComboBox1->setCurrentIndex(-1);
  if (ComboBox1->count() == 0)
    ShowMessage(QStringLiteral(u"没有可用的串口，请检查是否占用或损坏！"));
}

void TForm1::CornerButton1Click(QObject*) {
  if (ComboBox1->count() == 0) {
    ShowMessage(QStringLiteral(u"请检查是否有串口设备！"));
    return;
  }
  const bool opening = CornerButton1->text() == kOpenPortText;
  if (opening && ComboBox1->currentIndex() < 0) {
    ShowMessage(QStringLiteral(u"请先选择串口！"));
    return;
  }
  Comm1->StopComm();
  if (!opening) {
    CornerButton1->setText(kOpenPortText);
    Circle1->SetFillColor(kClosedRim);
    Timer1->stop();
    return;
  }
  Comm1->SetCommName(ComboBox1->currentText().toStdU16String());
  Comm1->SetBaudRate(ComboBox2->currentText().toUInt());
  Comm1->SetByteSize(static_cast<serial::TByteSize>(ComboBox3->currentIndex()));
  const bool flow = !CheckBox1->isChecked();
  Comm1->SetInx_XonXoffFlow(flow);
  Comm1->SetOutx_XonXoffFlow(flow);
  Comm1->SetParity(ParityOf(ComboBox4->currentText()));
  Comm1->SetStopBits(static_cast<serial::TStopBits>(ComboBox5->currentIndex()));
  Comm1->SetParityCheck(true);
  CornerButton1->setText(kClosePortText);
  Comm1->StartComm();
  Circle1->SetFillColor(kOpenRim);
}
