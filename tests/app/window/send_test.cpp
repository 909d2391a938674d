// Sending: what reaches the line and what the log shows, for each kind of
// input; opening on the way; refused writes; auto-send.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/testing/faults.h"
#include "platform/types.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Types an input, clicks the send button and compares three results: the bytes at the far end, the
// line added to the log and the boxes shown. SendTest supplies a window with one port, which a
// test opens itself or leaves for the send to open. Boxes pile up in the recorder, so a test that
// sends more than once clears them in between. The auto-send tests also follow the timer, which
// outlives the click that started it.
const QString kSent = u"发送:  "_s;

// An empty wire does not mean an empty log: the input "1" in hex sends nothing but still logs the
// tag alone. With an error set, neither bytes nor a line are expected.
struct SendCase {
  QString input;
  bool hex;
  bool crc;
  QByteArray wire;
  QString logged;  // data piece of the line
  QString error;   // empty when the send goes through
};

// Takes ints so that zeros and values above 0x7F can be listed without casts; the cast to char
// keeps the low eight bits.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(char(v));
  return bytes;
}

class SendTest : public ConsoleTest {
 protected:
  void SetUp() override {
    line_ = &AddPort("COM3");
    CreateWindow();
  }
  // The log line is there when this returns, so callers may read the count straight away. Bytes
  // reach the far end on their own time and are waited for with Read.
  void Send(const QString& input, bool hex, bool crc) {
    form_->Edit1->setText(input);
    form_->CheckBox1->setChecked(hex);
    (crc ? form_->RadioButton2 : form_->RadioButton1)->setChecked(true);
    Click(form_->CornerButton3);
  }
  // Needs at least one line in the log, since an empty one would ask for index -1.
  QString LastLine() const { return form_->Memo1->Line(form_->Memo1->Count() - 1); }
  QtPtyPair* line_ = nullptr;
};

TEST_F(SendTest, SendsAndLogsEachKindOfInput) {
  OpenPort("COM3");
  // Hex digits are paired once blanks are gone: "1 2 3" becomes 12 and the odd 3 is dropped. A
  // lone digit leaves no bytes, and the CRC of no bytes is its start value, FF FF. "0x10" fails at
  // its first pair, "0x". In text mode spaces go but an inner tab stays, and a UTF-16 unit is cut
  // to its low byte: U+4E2D sends 2D, and the units D83D DE00 of the emoji send 3D 00.
  const std::vector<SendCase> cases = {
      {"01 03 00 11 00 01", true, false, Bytes({1, 3, 0, 0x11, 0, 1}), "01 03 00 11 00 01 ", ""},
      {"01 03 00 11 00 01", true, true, Bytes({1, 3, 0, 0x11, 0, 1, 0xD4, 0x0F}),
       "01 03 00 11 00 01 D4 0F ", ""},
      {"0a0b", true, false, Bytes({0x0A, 0x0B}), "0A 0B ", ""},
      {"1 2 3", true, false, Bytes({0x12}), "12 ", ""},
      {"1", true, false, {}, "", ""},
      {"1", true, true, Bytes({0xFF, 0xFF}), "FF FF ", ""},
      {"0x10", true, false, {}, "", u"'$0x' is not a valid integer value."_s},
      {"", true, false, {}, "", ""},
      {" \t ", false, false, {}, "", ""},
      {"", false, true, Bytes({0xFF, 0xFF}), u"\u00FF\u00FF"_s, ""},
      {"A B", false, false, Bytes({0x41, 0x42}), "AB", ""},
      {u"中"_s, false, false, Bytes({0x2D}), "-", ""},
      {"a\tb", false, false, Bytes({0x61, 0x09, 0x62}), "a\tb", ""},
      {u"\U0001F600"_s, false, false, Bytes({0x3D, 0x00}), QStringLiteral(u"=") + QChar(0), ""},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE("input [" + c.input.toStdString() + "] hex " + std::to_string(c.hex) + " crc " +
                 std::to_string(c.crc));
    dialogs_.Clear();
    // A frame of one known byte follows, so a wrongly sent byte shows up
    // before it on the wire.
    const qsizetype before = form_->Memo1->Count();
    Send(c.input, c.hex, c.crc);
    const qsizetype after = form_->Memo1->Count();
    // Read before the marker frame is sent, because that send is in hex and would switch both
    // flags off.
    const bool inx = form_->Comm1->Inx_XonXoffFlow();
    const bool outx = form_->Comm1->Outx_XonXoffFlow();
    Send("7E", true, false);
    // Reading one byte past the expected ones takes the marker too, which leaves the line empty
    // for the next case.
    EXPECT_EQ(line_->Read(c.wire.size() + 1), c.wire + "\x7E");

    if (!c.error.isEmpty()) {
      EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Error, c.error}}));
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_TRUE(dialogs_.Shown().empty());
    ASSERT_EQ(after, before + 1);
    // Lines count from 0, so the old count is the index of the new line.
    EXPECT_TRUE(IsLogLine(form_->Memo1->Line(before), kSent, c.logged));
    EXPECT_EQ(inx, !c.hex);
    EXPECT_EQ(outx, !c.hex);
  }
}

TEST_F(SendTest, ABadPairLeavesFlowControlAlone) {
  form_->CheckBox1->setChecked(false);
  OpenPort("COM3");
  // Opening in text mode turns flow control on. The bad pair must fail before the hex send would
  // turn it off.
  ASSERT_TRUE(form_->Comm1->Inx_XonXoffFlow());
  Send("0G", true, false);
  EXPECT_TRUE(form_->Comm1->Inx_XonXoffFlow());
  EXPECT_TRUE(form_->Comm1->Outx_XonXoffFlow());
  EXPECT_EQ(
      dialogs_.Shown(),
      (std::vector<ShownDialog>{{DialogKind::Error, u"'$0G' is not a valid integer value."_s}}));
}

TEST_F(SendTest, OpensAClosedPortFirst) {
  Select("COM3");
  form_->ComboBox2->setCurrentText("19200");
  Send("01 03 00 11 00 01", true, false);
  EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
  // The rate is taken from the list when the send opens the port.
  EXPECT_EQ(form_->Comm1->BaudRate(), 19200u);
  EXPECT_EQ(line_->Read(6), Bytes({1, 3, 0, 0x11, 0, 1}));
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(SendTest, AfterAFailedOpeningTheNextSendIsRefused) {
  Select("COM3");
  {
    // The inner block frees the device before the second send, so that refusal comes from the
    // state the failed opening left, not from a device still in use.
    HeldDevice other_program(line_->SlavePath());
    Send("01", true, false);
  }
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Error, u"Error opening serial port."_s}}));
  EXPECT_EQ(form_->Memo1->Count(), 0);

  dialogs_.Clear();
  qsizetype lines_at_box = -1;
  // Runs as the box appears, so a count of 1 proves the line was logged first; -1 would mean no
  // box came.
  dialogs_.OnShow([&] { lines_at_box = form_->Memo1->Count(); });
  Send("01", true, false);
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Message, u"发送失败"_s}}));
  EXPECT_EQ(lines_at_box, 1);
  EXPECT_TRUE(IsLogLine(LastLine(), kSent, ""));
}

TEST_F(SendTest, ARefusedHandOverLogsTheBytesBeforeIt) {
  OpenPort("COM3");
  qsizetype lines_at_box = -1;
  dialogs_.OnShow([&] { lines_at_box = form_->Memo1->Count(); });
  // Three hand-overs pass and the fourth fails. Bytes are handed over one by one, so 01 03 00 go
  // out and the log shows just those.
  platform::testing::InjectFault(platform::testing::Service::PostThreadMessage,
                                 platform::ERROR_NOT_ENOUGH_MEMORY, 3, 1);
  Send("01 03 00 11 00 01", true, false);
  platform::testing::ClearFaults();
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Message, u"发送失败"_s}}));
  EXPECT_EQ(lines_at_box, 1);
  EXPECT_TRUE(IsLogLine(LastLine(), kSent, "01 03 00 "));
  EXPECT_EQ(line_->Read(3), Bytes({1, 3, 0}));
}

TEST(SendWithoutPortTest, LogsTheTagAloneAndStillArmsAutoSend) {
  test_support::PortsDir ports;
  DialogRecorder dialogs;
  TForm1 form;
  // Drops boxes shown while the window was built, leaving those of the send.
  dialogs.Clear();
  form.CheckBox2->setChecked(true);
  form.CornerButton3->click();
  // With no port at all the send goes on after the opening box and fails with a second one, unlike
  // the case where a port exists but is not chosen.
  EXPECT_EQ(dialogs.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Message, u"请检查是否有串口设备！"_s},
                                      {DialogKind::Message, u"发送失败"_s}}));
  ASSERT_EQ(form.Memo1->Count(), 1);
  EXPECT_TRUE(IsLogLine(form.Memo1->Line(0), kSent, ""));
  EXPECT_TRUE(form.Timer1->isActive());
  form.Timer1->stop();
}

TEST_F(SendTest, WithNoPortChosenTheSendEndsAtTheOpeningBox) {
  form_->CheckBox2->setChecked(true);
  // The second click must meet the same box: this refusal leaves the button at "open", where a
  // failed opening would not.
  for (int click = 0; click < 2; ++click) {
    dialogs_.Clear();
    Click(form_->CornerButton3);
    EXPECT_EQ(dialogs_.Shown(),
              (std::vector<ShownDialog>{{DialogKind::Message, u"请先选择串口！"_s}}));
    EXPECT_EQ(form_->Memo1->Count(), 0);
    EXPECT_FALSE(form_->Timer1->isActive());
    EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
  }
  EXPECT_TRUE(line_->Drain().isEmpty());
}

TEST_F(SendTest, AutoSendRepeatsStopsAfterUntickingAndOnClose) {
  OpenPort("COM3");
  form_->CheckBox2->setChecked(true);
  Click(form_->CornerButton3);
  EXPECT_TRUE(form_->Timer1->isActive());
  EXPECT_EQ(form_->Memo1->Count(), 1);
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() >= 3; }));
  // Three sends of the six-byte default frame make 18 bytes.
  EXPECT_EQ(line_->Read(18).size(), 18);

  form_->CheckBox2->setChecked(false);
  // Unticking does not stop the timer itself. The next tick sends once more, which is the one
  // extra line awaited below, and then stops it.
  EXPECT_TRUE(form_->Timer1->isActive());
  const qsizetype before = form_->Memo1->Count();
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == before + 1; }));
  EXPECT_FALSE(form_->Timer1->isActive());

  form_->CheckBox2->setChecked(true);
  Click(form_->CornerButton3);
  EXPECT_TRUE(form_->Timer1->isActive());
  // Closing the port stops the timer at once, with no last send, and leaves the box ticked.
  Click(form_->CornerButton1);
  EXPECT_FALSE(form_->Timer1->isActive());
  EXPECT_TRUE(form_->CheckBox2->isChecked());
  EXPECT_TRUE(dialogs_.Shown().empty());
}

}  // namespace
