/*
 * Composes the panel's multi-line status text from the settings read back from the port and from
 * the byte counts that Traffic adds up. Update does the work: the timer runs it while the label is
 * shown, and Opened and SetShown call it at once. Each run also moves the baseline of the receive
 * rate (since_, received_then_) forward. The port's settings and the window's lists are put into
 * the same frame format, so comparing two strings tells whether they differ.
 */
#include "app/panel/port_status.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "app/log/store_log_pane.h"
#include "app/window/Unit1.h"
#include "app/window/form_texts.h"
#include "platform/ports/port_table.h"

namespace {

constexpr int kUpdateMs = 500;

// The value indexes the letters, so 0 gives N and 2 gives E; 5 and above give '?' instead of
// reading past them.
QChar ParityLetter(platform::BYTE parity) {
  static const char kLetters[] = "NOEMS";
  return parity < 5 ? QChar(kLetters[parity]) : QChar(u'?');
}

QString StopText(platform::BYTE stop) {
  if (stop == platform::ONE5STOPBITS) return QStringLiteral("1.5");
  return stop == platform::TWOSTOPBITS ? QStringLiteral("2") : QStringLiteral("1");
}

QChar ListParity(const QString& text) {
  if (text == u"偶") return u'E';
  if (text == u"奇") return u'O';
  return u'N';
}

}  // namespace

QString FrameText(const platform::DCB& dcb) {
  return QStringLiteral("%1 %2%3%4")
      .arg(dcb.BaudRate)
      .arg(dcb.ByteSize)
      .arg(ParityLetter(dcb.Parity))
      .arg(StopText(dcb.StopBits));
}

QString SettingsText(const platform::DCB& dcb) {
  QStringList flow;
  if (dcb.fOutX || dcb.fInX) flow << QStringLiteral("XON/XOFF");
  if (dcb.fOutxCtsFlow) flow << QStringLiteral("RTS/CTS");
  if (dcb.fOutxDsrFlow) flow << QStringLiteral("DTR/DSR");
  if (flow.isEmpty()) flow << PortStatus::tr("无流控");
  return FrameText(dcb) + QStringLiteral(", ") + flow.join(QStringLiteral(", "));
}

PortStatus::PortStatus(TForm1& form, QLabel& label) : form_(form), label_(label) {
  timer_.setInterval(kUpdateMs);
  connect(&timer_, &QTimer::timeout, this, &PortStatus::Update);
  since_.start();
}

void PortStatus::Opened() {
  // received_then_ is cleared together with received_: left at 500 while received_ is 0, the
  // unsigned difference in Update would wrap to a huge rate.
  received_ = sent_ = received_then_ = 0;
  rate_ = 0;
  since_.restart();
  Update();
}

void PortStatus::Traffic(bool sent, unsigned long bytes) {
  (sent ? sent_ : received_) += bytes;
}

void PortStatus::SetShown(bool shown) {
  if (shown) {
    Update();
    timer_.start();
  } else {
    timer_.stop();
  }
}

QString PortStatus::ListsFrame() const {
  return QStringLiteral("%1 %2%3%4")
      .arg(form_.ComboBox2->currentText(), form_.ComboBox3->currentText())
      .arg(ListParity(form_.ComboBox4->currentText()))
      .arg(form_.ComboBox5->currentText());
}

void PortStatus::Update() {
  const qint64 elapsed = since_.restart();
  // Bytes per second: 480 more bytes after 500 ms give 960. When two updates fall in the same
  // millisecond the old rate stands, as there is nothing to divide by.
  if (elapsed > 0) rate_ = double(received_ - received_then_) * 1000.0 / double(elapsed);
  received_then_ = received_;
  platform::DCB dcb{};
  // The button's caption is the open state here: it offers closing only while the port is open.
  const bool open = form_.CornerButton1->text() == ClosePortText();
  if (!open || !form_.Comm1->ReadBackState(dcb)) {
    label_.setText(tr("串口未打开"));
    return;
  }
  const QString name = QString::fromStdU16String(form_.Comm1->CommName());
  const QString device = QString::fromStdString(platform::ResolvePortName(name.toStdString()));
  QStringList lines;
  lines << (device.isEmpty() ? name : tr("%1：%2").arg(name, device));
  lines << SettingsText(dcb);
  lines << tr("接收 %1 字节（%2 字节/秒），发送 %3 字节")
               .arg(received_)
               .arg(rate_, 0, 'f', 0)
               .arg(sent_);
  // The cast gives null for another kind of pane, and the recording line is then left out.
  if (auto* pane = dynamic_cast<StoreLogPane*>(form_.Memo1.get());
      pane && pane->Recorder().Recording()) {
    lines << tr("记录到 %1").arg(pane->Recorder().Path());
  }
  if (ListsFrame() != FrameText(dcb)) {
    lines << tr("列表中的 %1 在下次打开串口时生效").arg(ListsFrame());
  }
  label_.setText(lines.join(u'\n'));
}
