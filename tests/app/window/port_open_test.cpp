// The open/close button: the settings it hands to the port, the indicator,
// and what a failed opening leaves behind.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "app/widgets/circle.h"
#include "platform/testing/memory_device.h"
#include "platform/types.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Puts texts in the window's lists, clicks the open/close button and compares the port object, the
// button's caption and the indicator with what they should hold. A Choice row pairs the list texts
// with the values the port must report, and one window goes through the rows in turn, opened and
// closed for each. The failure test holds the device from outside, then clicks again to see how
// the button recovers. The memory device test builds its own window, because it needs a device
// whose file type can be changed.
struct Choice {
  QString baud, data_bits, parity, stop_bits;
  bool hex;
  serial::DWORD want_baud;
  serial::TByteSize want_size;
  serial::TParity want_parity;
  serial::TStopBits want_stop;
};

class PortOpenTest : public ConsoleTest {
 protected:
  // The port is added before the window is built, so it is there when the window fills its port
  // list.
  void SetUp() override {
    AddPort("COM3");
    CreateWindow();
  }
};

TEST_F(PortOpenTest, AppliesTheChosenSettingsAndShowsTheState) {
  using serial::TByteSize, serial::TParity, serial::TStopBits;
  // The last row joins 1.5 stop bits to 5 data bits, the one size that Win32 allows with 1.5.
  const std::vector<Choice> choices = {
      {"115200", "7", u"偶"_s, "2", true, 115200, TByteSize::_7, TParity::Even, TStopBits::_2},
      {"9600", "8", u"无"_s, "1", false, 9600, TByteSize::_8, TParity::None, TStopBits::_1},
      {"1200", "5", u"奇"_s, "1.5", true, 1200, TByteSize::_5, TParity::Odd, TStopBits::_1_5},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.baud.toStdString());
    form_->ComboBox2->setCurrentText(c.baud);
    form_->ComboBox3->setCurrentText(c.data_bits);
    form_->ComboBox4->setCurrentText(c.parity);
    form_->ComboBox5->setCurrentText(c.stop_bits);
    form_->CheckBox1->setChecked(c.hex);
    OpenPort("COM3");
    const serial::TComm& comm = *form_->Comm1;
    EXPECT_EQ(comm.CommName(), u"COM3");
    EXPECT_EQ(comm.BaudRate(), c.want_baud);
    EXPECT_EQ(comm.ByteSize(), c.want_size);
    EXPECT_EQ(comm.Parity(), c.want_parity);
    EXPECT_EQ(comm.StopBits(), c.want_stop);
    // Software flow control is the inverse of the hex box: a binary frame may hold 0x11 or 0x13,
    // which XON/XOFF would take as control characters.
    EXPECT_EQ(comm.Inx_XonXoffFlow(), !c.hex);
    EXPECT_EQ(comm.Outx_XonXoffFlow(), !c.hex);
    EXPECT_TRUE(comm.ParityCheck());
    EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
    // Colours are 0xAARRGGBB: opaque red when open, opaque black when closed.
    EXPECT_EQ(form_->Circle1->FillColor(), 0xFFFF0000u);

    Click(form_->CornerButton1);
    EXPECT_EQ(form_->Comm1->Handle(), 0u);
    EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
    EXPECT_EQ(form_->Circle1->FillColor(), 0xFF000000u);
  }
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(PortOpenTest, AFailedOpeningShowsTheErrorAndTheNextClickResets) {
  Select("COM3");
  // The device stays held until the test returns, so a second attempt to open would add a second
  // box. The count staying at 1 shows that the next click only resets the button.
  HeldDevice other_program(ptys_["COM3"]->SlavePath());
  Click(form_->CornerButton1);
  const ShownDialog error{DialogKind::Error, u"Error opening serial port."_s};
  EXPECT_EQ(dialogs_.Shown(), std::vector<ShownDialog>{error});
  // The caption says "close" even though the opening failed, so it is no proof of an open port;
  // the handle and the indicator are.
  EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
  EXPECT_EQ(form_->Circle1->FillColor(), 0xFF000000u);
  EXPECT_EQ(form_->Comm1->Handle(), 0u);

  Click(form_->CornerButton1);
  EXPECT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
  EXPECT_EQ(form_->Circle1->FillColor(), 0xFF000000u);
}

TEST_F(PortOpenTest, ClosingTheWindowClosesThePort) {
  OpenPort("COM3");
  form_->close();
  EXPECT_EQ(form_->Comm1->Handle(), 0u);
}

// The message ends in a space, so the error display adds no full stop.
TEST(PortOpenMemoryTest, AMessageEndingInASpaceGetsNoFullStop) {
  test_support::PortsDir ports;
  DialogRecorder dialogs;
  auto device = platform::testing::MemoryDevice::Create("COM6");
  TForm1 form;
  const int index = form.ComboBox1->findText("COM6");
  ASSERT_GE(index, 0);
  form.ComboBox1->setCurrentIndex(index);
  // Changed after the port is chosen and before the click, so the device is found but its handle
  // is refused.
  device->SetFileType(platform::FILE_TYPE_DISK);
  form.CornerButton1->click();
  const ShownDialog error{DialogKind::Error, u"File handle is not a comm handle "_s};
  EXPECT_EQ(dialogs.Shown(), std::vector<ShownDialog>{error});
  EXPECT_FALSE(device->IsOpen());
}

}  // namespace
