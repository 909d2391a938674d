// Ports that turn up after the start-up scan: links added to the ports
// directory, devices udev announces, busy ports freed. The list gains them in
// COM order, keeps the user's choice, and opens nothing it had already.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <optional>

#include "platform/ports/device_events.h"
#include "platform/testing/memory_device.h"
#include "platform/types.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

bool WaitFor(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(5);
  }
  return true;
}

std::string PortsPath() {
  return qgetenv("QUILLARY_PORTS").toStdString();
}

// Points `com_name` at `target` in one step, as `ln -sfn` does.
void Repoint(const std::string& com_name, const std::string& target) {
  const std::string temp = PortsPath() + "/.new-" + com_name;
  ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
  ASSERT_EQ(rename(temp.c_str(), (PortsPath() + "/" + com_name).c_str()), 0);
}

// A pty nobody has opened, which tells whether someone opened it since: a
// port that opens makes its line raw.
class UntouchedPty {
 public:
  UntouchedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ptsname(master_);
    opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(opens_, slave_.c_str(), IN_OPEN);
  }
  ~UntouchedPty() {
    close(opens_);
    close(master_);
  }
  UntouchedPty(const UntouchedPty&) = delete;
  UntouchedPty& operator=(const UntouchedPty&) = delete;
  const std::string& SlavePath() const { return slave_; }
  // Whether anything opened the line since the last call. Closing restores
  // the line's settings, so only the open itself tells.
  bool OpenedSince() const {
    alignas(inotify_event) char events[4096];
    bool opened = false;
    while (read(opens_, events, sizeof events) > 0) opened = true;
    return opened;
  }

 private:
  int master_ = -1;
  int opens_ = -1;
  std::string slave_;
};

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
    if (WaitFor([&] { return Listed() == expected; })) return ::testing::AssertionSuccess();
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

// Opening a real line raises DTR, which resets many boards: a listed port,
// and one that failed without being busy, are not opened again until what
// its name stands for changes.
TEST_F(PortHotplugTest, NothingIsOpenedAgainUnlessItChanged) {
  UntouchedPty& listed = AddUntouchedPty();
  UntouchedPty& repointed = AddUntouchedPty();
  UntouchedPty& failing_first = AddUntouchedPty();
  UntouchedPty& failing_then = AddUntouchedPty();
  ports_.Link("COM5", listed.SlavePath());
  // Opens by its name before the table, and is no comm handle.
  auto failing = platform::testing::MemoryDevice::Create("COM2");
  failing->SetFileType(platform::FILE_TYPE_DISK);
  ports_.Link("COM2", failing_first.SlavePath());
  CreateWindow();
  ASSERT_EQ(Listed(), QStringList({"COM5"}));
  ASSERT_TRUE(listed.OpenedSince());  // by the scan
  failing->ClearCalls();
  Select(u"COM5"_s);

  // Each step ends with a new port listed, which only a later pass can do.
  Repoint("COM5", repointed.SlavePath());
  AddPort("COM9");
  ASSERT_TRUE(ListBecomes({"COM5", "COM9"}));
  EXPECT_FALSE(listed.OpenedSince());
  EXPECT_FALSE(repointed.OpenedSince());
  EXPECT_TRUE(failing->Calls().empty());

  OpenList();
  AddPort("COM11");
  ASSERT_TRUE(ListBecomes({"COM5", "COM9", "COM11"}));
  EXPECT_FALSE(listed.OpenedSince());
  EXPECT_FALSE(repointed.OpenedSince());
  EXPECT_TRUE(failing->Calls().empty());

  // What COM2 stands for changed: tried once more, and still not listed.
  Repoint("COM2", failing_then.SlavePath());
  AddPort("COM12");
  ASSERT_TRUE(ListBecomes({"COM5", "COM9", "COM11", "COM12"}));
  int opened = 0;
  for (const auto& call : failing->Calls()) opened += call.service == "CloseHandle";
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(form_->ComboBox1->currentText(), u"COM5"_s);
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
