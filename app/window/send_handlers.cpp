// Composing a frame from the input line, sending it and auto-send.
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/frame/crc16.h"
#include "app/frame/frame_input.h"
#include "app/handler_guard.h"
#include "app/log/log_render.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "app/window/form_texts.h"
#include "platform/win/messages.h"

namespace {

// ASCII digits and letters only, so full-width forms are refused. The space passes because it
// separates pairs.
bool IsHexKeyChar(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') ||
         (u >= u'a' && u <= u'f');
}

// The character a key event types; none for editing keys and shortcuts.
QChar TypedChar(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return {};
  // Shortcuts count as typing nothing, so the hex filter cannot swallow a Ctrl combination such as
  // paste.
  if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return {};
  const QChar c = text.front();
  // Backspace, Enter and Delete can carry a control character as text. Without this test hex mode
  // would drop them.
  if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
  return c;
}

// Appends the CRC low byte first: 0x1234 goes out as 34 12. With six bytes, the sum covers indexes
// 0 to 5 and fills 6 and 7. The count is signed, so n - 1 for an empty frame is -1 and does not
// wrap.
void AppendCheckValue(TBytes& frame) {
  const auto n = static_cast<std::int32_t>(frame.size());
  frame.resize(n + 2);
  const std::uint16_t crc = ComputeCRC16(frame, 0, n - 1);
  frame[n] = std::uint8_t(crc & 0xFF);
  frame[n + 1] = std::uint8_t(crc >> 8);
}

}  // namespace

// Serves both the button and each timer tick. A closed port is opened first, then the line is
// framed, sent and logged, and the auto-send timer is brought in line with CheckBox2.
void TForm1::CornerButton3Click(QObject* Sender) {
  using namespace std::chrono_literals;
  if (CornerButton1->text() == OpenPortText()) {
    // With nothing chosen the opening step says so, and the send ends with it.
    if (ComboBox1->count() > 0 && RefuseWithoutChoice()) return;
    CornerButton1Click(Sender);
  }
  // Noted after any opening, so that a later difference means the port was lost during this send.
  const unsigned hangups = hangups_;
  std::this_thread::sleep_for(100ms);
  // Read once, so cleaning, framing and flow control agree on the mode for the whole send.
  const bool hex = CheckBox1->isChecked();
  const QString cleaned = CleanInput(Edit1->text(), !hex && text_rules_.keep_spaces);
  if (hex) {
    sbuf = HexFrame(cleaned);
  } else {
    TextFrameResult frame = TextFrame(cleaned, text_rules_);
    // Refused as a bad hex pair is: nothing handed over or logged, the timer left alone.
    if (!frame.ok) {
      ShowMessage(UnencodableText(frame.bad_char));
      return;
    }
    sbuf = std::move(frame.bytes);
  }
  // Binary data may contain the XON and XOFF bytes, which software flow control would treat as
  // signals. It is set again here because the box may have changed since the port was opened.
  Comm1->SetInx_XonXoffFlow(!hex);
  Comm1->SetOutx_XonXoffFlow(!hex);
  // Comes after framing, so the check value covers everything the text rules put into the frame.
  if (RadioButton2->isChecked()) AppendCheckValue(sbuf);
  SendBuffer(sbuf);
  // The port went away while "发送失败" was open: re-arming would reopen it every second.
  if (hangups_ != hangups) return;
  // Re-arming a running timer would shift its ticks.
  if (!CheckBox2->isChecked()) {
    Timer1->stop();
  } else if (!Timer1->isActive()) {
    Timer1->start();
  }
}

void TForm1::SendBuffer(TBytes bytes) {
  using namespace std::chrono_literals;
  viewstring.clear();
  bool success = true;
  QByteArray handed;
  for (const std::uint8_t byte : bytes) {
    if (!Comm1->WriteCommData(static_cast<const void*>(&byte), 1)) {
      success = false;
      break;
    }
    std::this_thread::sleep_for(2ms);
    handed.append(char(byte));
  }
  const TrafficLine line = StampedLine(LogTag::Sent, handed, TextEncoding());
  viewstring = RenderLine(line);
  Memo1->AppendTraffic(line);
  hooks_->Traffic(true, static_cast<unsigned long>(handed.size()));
  hooks_->FrameSent(!success);
  if (success) return;
  // A send the line's loss failed comes with that loss: the thread that
  // failed posted the hang-up before it let go. Waiting for the device, the
  // window says nothing of it, as it says nothing of the loss.
  if (reopen_on_return_) platform::PumpMessages(0);
  if (!WaitingForReturn()) ShowMessage(tr("发送失败"));
}

// A null KeyChar on return tells the two filters below to drop the character. Text mode lets
// everything through.
void TForm1::Edit1KeyDown(QObject*, quint16&, QChar& KeyChar, Qt::KeyboardModifiers) {
  if (!CheckBox1->isChecked()) return;
  if (!IsHexKeyChar(KeyChar)) KeyChar = QChar();
}

// True means the key press is to be dropped. Keys that type nothing give a null character from the
// start, so they are never dropped.
bool TForm1::FilterEditKey(QKeyEvent* event) {
  auto key = static_cast<quint16>(event->nativeVirtualKey());
  const QChar typed = TypedChar(*event);
  QChar key_char = typed;
  RunHandler([&] { Edit1KeyDown(Edit1, key, key_char, event->modifiers()); });
  // Taking the character away drops the key press.
  return !typed.isNull() && key_char.isNull();
}

// One commit can bring several characters, so each is judged alone and the rest kept: in hex mode
// "1xF" becomes "1F".
void TForm1::FilterEditInput(QInputMethodEvent* event) {
  const QString committed = event->commitString();
  if (committed.isEmpty()) return;
  QString kept;
  for (QChar c : committed) {
    quint16 key = 0;
    QChar key_char = c;
    RunHandler([&] { Edit1KeyDown(Edit1, key, key_char, Qt::NoModifier); });
    if (!key_char.isNull()) kept += key_char;
  }
  if (kept != committed)
    event->setCommitString(kept, event->replacementStart(), event->replacementLength());
}

// A tick is a full send, so unticking CheckBox2 takes effect at the end of the next one, which
// stops the timer.
void TForm1::Timer1Timer(QObject* Sender) {
  CornerButton3Click(Sender);
}

QString TForm1::UnencodableText(char32_t c) const {
  const QString name = text_rules_.encoding == text::Encoding::kGbk ? QStringLiteral("GBK")
                                                                    : QStringLiteral("UTF-8");
  // Half of a surrogate pair is no character by itself, so the quotes stay empty and the code
  // number alone identifies it.
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  const QString shown = surrogate ? QString() : QString::fromUcs4(&c, 1);
  // The number is padded to at least four digits: 0x41 shows as U+0041, while 0x1F600 keeps its
  // five.
  return tr("字符“%1”（U+%2）无法用 %3 编码，未发送")
      .arg(shown, QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0'), name);
}
