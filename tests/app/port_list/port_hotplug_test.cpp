// Ports that turn up after the start-up scan: links added to the ports
// directory, devices udev announces, busy ports freed. The list gains them in
// COM order, keeps the user's choice, and opens nothing: the open click does.
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ports/device_events.h"
#include "platform/types.h"
#include "tests/app/console_fixture.h"
#include "tests/app/untouched_pty.h"
#include "tests/support/holder.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The windows created while it lives hear `script` instead of udev.
class UdevStandIn {
 public:
  explicit UdevStandIn(platform::testing::DeviceEventScript& script) {
    platform::detail::SetDeviceEventsForTest([&script] { return script.Source(); });
  }
  ~UdevStandIn() { platform::detail::SetDeviceEventsForTest({}); }
  UdevStandIn(const UdevStandIn&) = delete;
  UdevStandIn& operator=(const UdevStandIn&) = delete;
};

class PortHotplugTest : public ConsoleTest {
 protected:
  // Kept, like the fixture's other ptys, until the window is gone.
  UntouchedPty& AddUntouchedPty() { return untouched_.emplace_back(); }
  QStringList Listed() const {
    QStringList names;
    for (int i = 0; i < form_->ComboBox1->count(); ++i) names << form_->ComboBox1->itemText(i);
    return names;
  }
  ::testing::AssertionResult ListBecomes(const QStringList& expected) {
    if (WaitUntil([&] { return Listed() == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "listed: " << Listed().join(' ').toStdString()
                                         << ", wanted: " << expected.join(' ').toStdString();
  }
  QString Tooltip(const QString& name) const {
    return form_->ComboBox1->itemData(form_->ComboBox1->findText(name), Qt::ToolTipRole).toString();
  }
  // A click on the list, which opens its drop-down when it holds any entry.
  void OpenList() {
    form_->show();
    QTest::mouseClick(form_->ComboBox1, Qt::LeftButton);
    form_->ComboBox1->hidePopup();
  }

  std::deque<UntouchedPty> untouched_;
};

TEST_F(PortHotplugTest, LinkAddedAfterStartJoinsTheListInComOrder) {
  AddPort("COM3");
  AddPort("COM7");
  CreateWindow();
  ASSERT_EQ(Listed(), QStringList({"COM3", "COM7"}));
  OpenPort(u"COM7"_s);

  AddPort("COM40");                  // the list holds COM1 to COM32 only
  ports_.Link("COM1", "/dev/null");  // no port, linked or not
  const QtPtyPair& added = AddPort("COM5");
  EXPECT_TRUE(ListBecomes({"COM3", "COM5", "COM7"}));
  EXPECT_EQ(Tooltip(u"COM5"_s).toStdString(), added.SlavePath());
  // The open port and the choice are untouched.
  EXPECT_EQ(form_->ComboBox1->currentText(), u"COM7"_s);
  EXPECT_NE(form_->Comm1->Handle(), 0u);
  EXPECT_EQ(form_->CornerButton1->text(), u"关闭串口"_s);
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(PortHotplugTest, FirstPortPluggedInAfterAnEmptyStartIsNotChosenForTheUser) {
  CreateWindow();
  const ShownDialog none{DialogKind::Message, u"没有可用的串口，请检查是否占用或损坏！"_s};
  ASSERT_EQ(dialogs_.Shown(), std::vector<ShownDialog>{none});

  AddPort("COM2");
  ASSERT_TRUE(ListBecomes({"COM2"}));
  EXPECT_EQ(form_->ComboBox1->currentIndex(), -1);
  Click(form_->CornerButton1);
  const ShownDialog choose{DialogKind::Message, u"请先选择串口！"_s};
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{none, choose}));
  OpenPort(u"COM2"_s);
}

TEST_F(PortHotplugTest, BusyPortIsTriedAgainWhenTheListIsOpened) {
  QtPtyPair& held = AddPort("COM3");
  AddPort("COM5");
  std::optional<HeldDevice> other_program(held.SlavePath());
  CreateWindow();
  ASSERT_EQ(Listed(), QStringList({"COM5"}));
  Select(u"COM5"_s);

  other_program.reset();
  OpenList();
  EXPECT_TRUE(ListBecomes({"COM3", "COM5"}));
  EXPECT_EQ(form_->ComboBox1->currentText(), u"COM5"_s);
  EXPECT_TRUE(dialogs_.Shown().empty());
}

// Where neither udev nor the ports directory tells (the device appears
// where a link already pointed), opening the list reads the table again,
// even when the list is empty and shows no drop-down.
TEST_F(PortHotplugTest, OpeningTheListFindsADeviceThatAppearedUnseen) {
  QTemporaryDir dev;
  const std::string node = dev.path().toStdString() + "/ttyACM0";
  ports_.Link("COM8", node);
  CreateWindow();
  ASSERT_EQ(Listed(), QStringList());

  const QtPtyPair& adapter = AddPty();
  ASSERT_EQ(symlink(adapter.SlavePath().c_str(), node.c_str()), 0);
  OpenList();
  EXPECT_TRUE(ListBecomes({"COM8"}));
  EXPECT_EQ(form_->ComboBox1->currentIndex(), -1);
}

// Opening a real line raises DTR and RTS, which reset many boards: after the
// start-up scan nothing but the open click opens a device. A port listed at
// start, one linked after it, and one that was busy at start and freed since
// are not opened by the list, however often it opens.
TEST_F(PortHotplugTest, OnlyTheOpenClickOpensAPort) {
  UntouchedPty& listed = AddUntouchedPty();
  UntouchedPty& added = AddUntouchedPty();
  UntouchedPty& freed = AddUntouchedPty();
  ports_.Link("COM5", listed.SlavePath());
  ports_.Link("COM3", freed.SlavePath());
  std::optional<test_support::Holder> other_program(std::in_place, freed.SlavePath());
  ASSERT_TRUE(other_program->held()) << other_program->failure();
  CreateWindow();
  ASSERT_EQ(Listed(), QStringList({"COM5"}));
  ASSERT_TRUE(listed.OpenedSince());  // by the scan
  freed.OpenedSince();                // by the other program
  Select(u"COM5"_s);

  ports_.Link("COM7", added.SlavePath());
  ASSERT_TRUE(ListBecomes({"COM5", "COM7"}));
  other_program.reset();
  // Each round ends with a link listed that only a pass after the list was
  // opened can have found.
  std::vector<UntouchedPty*> marks;
  QStringList expected{"COM3", "COM5", "COM7"};
  for (int round = 0; round < 3; ++round) {
    OpenList();
    marks.push_back(&AddUntouchedPty());
    const std::string mark = "COM" + std::to_string(20 + round);
    ports_.Link(mark, marks.back()->SlavePath());
    expected << QString::fromStdString(mark);
    ASSERT_TRUE(ListBecomes(expected));
  }
  for (const UntouchedPty* pty : {&listed, &added, &freed}) EXPECT_FALSE(pty->OpenedSince());
  for (const UntouchedPty* mark : marks) EXPECT_FALSE(mark->OpenedSince());
  EXPECT_EQ(form_->ComboBox1->currentText(), u"COM5"_s);

  for (const auto& [name, pty] : {std::pair{u"COM7"_s, &added}, std::pair{u"COM3"_s, &freed}}) {
    OpenPort(name);
    EXPECT_TRUE(pty->OpenedSince()) << name.toStdString();
    Click(form_->CornerButton1);
  }
  EXPECT_TRUE(dialogs_.Shown().empty());
}

// A listed name that cannot be opened when the user asks gives the usual box,
// and the list stays as it was.
TEST_F(PortHotplugTest, AListedPortTakenSinceGivesTheUsualError) {
  AddPort("COM2");
  CreateWindow();
  QtPtyPair& added = AddPty();
  ports_.Link("COM4", added.SlavePath());
  ASSERT_TRUE(ListBecomes({"COM2", "COM4"}));
  test_support::Holder other_program(added.SlavePath());
  ASSERT_TRUE(other_program.held()) << other_program.failure();
  Select(u"COM4"_s);
  Click(form_->CornerButton1);
  const ShownDialog error{DialogKind::Error, u"Error opening serial port."_s};
  EXPECT_EQ(dialogs_.Shown(), std::vector<ShownDialog>{error});
  EXPECT_EQ(form_->Comm1->Handle(), 0u);
  EXPECT_EQ(Listed(), QStringList({"COM2", "COM4"}));
  EXPECT_EQ(form_->ComboBox1->currentText(), u"COM4"_s);
}

// udev stands in through the platform's seam; the device appears where a
// link already pointed, out of the ports directory's sight.
TEST_F(PortHotplugTest, AddedTtyRetriesALinkWhoseDeviceAppeared) {
  platform::testing::DeviceEventScript udev;
  QTemporaryDir dev;
  const std::string node = dev.path().toStdString() + "/ttyUSB0";
  ports_.Link("COM4", node);
  AddPort("COM6");
  {
    UdevStandIn stand_in(udev);
    CreateWindow();
  }
  ASSERT_EQ(Listed(), QStringList({"COM6"}));

  const QtPtyPair& adapter = AddPty();
  ASSERT_EQ(symlink(adapter.SlavePath().c_str(), node.c_str()), 0);
  udev.Add("add", "tty");
  EXPECT_TRUE(ListBecomes({"COM4", "COM6"}));
  EXPECT_EQ(Tooltip(u"COM4"_s).toStdString(), node);
}

}  // namespace
