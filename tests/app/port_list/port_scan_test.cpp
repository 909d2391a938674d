// Which ports the window lists at start, and the open button without one.
#include <QComboBox>
#include <QPushButton>

#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using PortScanTest = ConsoleTest;

TEST_F(PortScanTest, ListsThePortsThatOpenAmongCom1ToCom32) {
  AddPort("COM3");
  // COM4 exists but is held by the other program below, so the scan cannot open it. COM33 is free
  // but outside the range, which ends at COM32.
  QtPtyPair& held = AddPort("COM4");
  AddPort("COM5");
  AddPort("COM32");
  AddPort("COM33");
  HeldDevice other_program(held.SlavePath());
  CreateWindow();

  QStringList listed;
  for (int i = 0; i < form_->ComboBox1->count(); ++i) listed << form_->ComboBox1->itemText(i);
  // The order is by number: sorted as text, COM32 would come before COM5.
  EXPECT_EQ(listed, QStringList({"COM3", "COM5", "COM32"}));
  EXPECT_EQ(form_->ComboBox1->currentIndex(), -1);
  EXPECT_TRUE(dialogs_.Shown().empty());
  EXPECT_EQ(form_->Comm1->Handle(), 0u);
  // The name stays at COM32, the last in range, even though no port is open or chosen.
  EXPECT_EQ(form_->Comm1->CommName(), u"COM32");
  // Each entry names its device.
  EXPECT_EQ(form_->ComboBox1->itemData(0, Qt::ToolTipRole).toString().toStdString(),
            ptys_["COM3"]->SlavePath());
  // With COM4 and COM33 left out, COM32 is the third entry, index 2.
  EXPECT_EQ(form_->ComboBox1->itemData(2, Qt::ToolTipRole).toString().toStdString(),
            ptys_["COM32"]->SlavePath());
}

TEST_F(PortScanTest, WithoutPortsSaysSoOnceAndThenOnEveryClick) {
  CreateWindow();
  const ShownDialog none{DialogKind::Message, u"没有可用的串口，请检查是否占用或损坏！"_s};
  ASSERT_EQ(dialogs_.Shown(), std::vector<ShownDialog>{none});
  EXPECT_EQ(form_->ComboBox1->count(), 0);

  // Two clicks show that this message repeats, unlike the start-up one.
  Click(form_->CornerButton1);
  Click(form_->CornerButton1);
  const ShownDialog check{DialogKind::Message, u"请检查是否有串口设备！"_s};
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{none, check, check}));
  EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
}

TEST_F(PortScanTest, OpeningWithNothingChosenAsksForAPort) {
  AddPort("COM3");
  CreateWindow();
  Click(form_->CornerButton1);
  // Stops here unless there is exactly one box, since the next line reads entry 0.
  ASSERT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_EQ(dialogs_.Shown()[0].kind, DialogKind::Message);
  EXPECT_EQ(form_->CornerButton1->text(), u"打开串口"_s);
  EXPECT_EQ(form_->Comm1->Handle(), 0u);
}

}  // namespace
