// Received chunks in the log, and a whole exchange with a peer that answers.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes bytes at the far end of a line and compares the log with them. A received chunk adds two
// lines, its data and a spacer holding one space, so the tests wait for the line count to rise
// before they read any text. The ReceiveTest cases start with the port open and the hex box
// ticked; the end-to-end test sets up its own port, window and answering thread.
const QString kReceived = u"接收:  "_s;
const QString kSent = u"发送:  "_s;

using ReceiveTest = OpenLineTest;

TEST_F(ReceiveTest, LogsEachChunkInTheModeOfTheMomentFollowedByASpaceLine) {
  // The length is passed because a zero byte would otherwise end the array early.
  line_->Write(QByteArray("\x01\x03\x00", 3));
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == 2; }));
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(0), kReceived, "01 03 00 "));
  EXPECT_EQ(form_->Memo1->Line(1), u" "_s);

  form_->CheckBox1->setChecked(false);
  line_->Write(QByteArray("AB\xFF\r\n\x00", 6));
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == 4; }));
  // A byte becomes the character of the same value, so 0xFF is U+00FF. CR and LF stay inside the
  // line: the count rises by two, not more.
  const QString text = u"AB\u00FF\r\n"_s + QChar(0);
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(2), kReceived, text));
  EXPECT_EQ(form_->Memo1->Line(3), u" "_s);
  // Unticking the box leaves lines already logged in hex as they were.
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(0), kReceived, "01 03 00 "));
}

TEST_F(ReceiveTest, StampsTheLineWithTheLocalTimeOfArrival) {
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  line_->Write("x");
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == 2; }));
  const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
  const QString line = form_->Memo1->Line(0);
  // Separators vary with the locale; the digits are enough to compare.
  QString digits = line.left(line.indexOf(kReceived));
  digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
  // Needs 17 digits: four for the year, two each for month, day, hour, minute and second, three
  // for milliseconds. A field without its leading zero would shift the rest.
  const QDateTime stamped = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmsszzz"));
  ASSERT_TRUE(stamped.isValid()) << line.toStdString();
  EXPECT_LE(before, stamped);
  EXPECT_LE(stamped, after);
}

TEST_F(ReceiveTest, ClearingWhileReceivingStartsAFreshLog) {
  line_->Write("a");
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == 2; }));
  Click(form_->CornerButton2);
  EXPECT_EQ(form_->Memo1->Count(), 0);
  line_->Write("b");
  ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == 2; }));
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(0), kReceived, "62 "));
}

// A Modbus device on the other end: answers a read request with one register.
TEST(EndToEndTest, TheAnswerOfAPeerAppearsAfterTheRequest) {
  test_support::PortsDir ports;
  DialogRecorder dialogs;
  QtPtyPair line;
  ports.Link("COM3", line.SlavePath());
  TForm1 form;
  std::atomic<bool> answered = false;
  // The peer has its own thread because this one must run the window's events while the exchange
  // goes on.
  std::thread peer([&] {
    const QByteArray request = line.Read(8);
    // Device 1, function 3, register 0x0011, count 1, then the CRC-16 with its low byte first. The
    // answer carries two data bytes, 00 2A, which is 42.
    if (request == QByteArray("\x01\x03\x00\x11\x00\x01\xD4\x0F", 8)) {
      line.Write(QByteArray("\x01\x03\x02\x00\x2A\x39\x9B", 7));
      answered = true;
    }
  });
  form.ComboBox1->setCurrentIndex(form.ComboBox1->findText("COM3"));
  form.RadioButton2->setChecked(true);
  // The port is still closed here; sending opens it.
  form.CornerButton3->click();
  const bool logged = WaitUntil([&] { return form.Memo1->Count() == 3; });
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable ends the program.
  peer.join();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(logged);
  EXPECT_TRUE(IsLogLine(form.Memo1->Line(0), kSent, "01 03 00 11 00 01 D4 0F "));
  EXPECT_TRUE(IsLogLine(form.Memo1->Line(1), kReceived, "01 03 02 00 2A 39 9B "));
  EXPECT_EQ(form.Memo1->Line(2), u" "_s);
  EXPECT_TRUE(dialogs.Shown().empty());
}

}  // namespace
