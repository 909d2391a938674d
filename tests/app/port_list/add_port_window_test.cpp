// "Add port…" in the window: the number offered, the link made in the user's
// ports directory and listed without a restart, a box for each refusal, and
// nothing opened along the way. Each test runs in a process of its own: the
// port table keeps the names it handed out for the life of the process.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/panel/bench.h"
#include "app/panel/bench_panel.h"
#include "app/port_list/add_port_dialog.h"
#include "platform/ports/port_table.h"
#include "tests/app/console_fixture.h"
#include "tests/app/untouched_pty.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

namespace fs = std::filesystem;

// Stands in for the user at the "Add port…" box: each time it opens, what it
// shows is kept and the next answer given; with none left it is cancelled.
class AddPortUser {
 public:
  struct Answer {
    QString target;
    int number;  // 0 keeps the number offered
  };
  explicit AddPortUser(std::vector<Answer> answers) : answers_(std::move(answers)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Act(); });
    poll_.start(5);
  }
  // What each box showed when it opened: the target and the number.
  using Shown = std::pair<QString, unsigned>;
  const std::vector<Shown>& Boxes() const { return shown_; }

 private:
  void Act() {
    auto* dialog = qobject_cast<AddPortDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* target = dialog->findChild<QLineEdit*>(u"target"_s);
    auto* number = dialog->findChild<QSpinBox*>(u"number"_s);
    shown_.push_back({target->text(), unsigned(number->value())});
    if (next_ == answers_.size()) {
      dialog->reject();
      return;
    }
    const Answer& answer = answers_[next_++];
    target->setText(answer.target);
    if (answer.number != 0) number->setValue(answer.number);
    dialog->accept();
  }

  std::vector<Answer> answers_;
  size_t next_ = 0;
  std::vector<Shown> shown_;
  QTimer poll_;
};

// The user's ports directory under a configuration of the test's own: COM1
// links to an adapter not plugged in, COM2 to a pty, listed at start.
class AddPortWindowTest : public ::testing::Test {
 protected:
  AddPortWindowTest()
      : root_("quillary-add-port"),
        xdg_("XDG_CONFIG_HOME", root_.path() + "/config"),
        ports_env_("QUILLARY_PORTS", std::nullopt),
        user_dir_(root_.path() + "/config/quillary/ports") {
    fs::create_directories(user_dir_);
    fs::create_symlink(root_.path() + "/ttyUSB7", user_dir_ + "/COM1");
    fs::create_symlink(listed_.SlavePath(), user_dir_ + "/COM2");
    fs::create_directories(root_.path() + "/by-id");
    by_id_ = root_.path() + "/by-id/usb-FTDI_A-port0";
    fs::create_symlink(free_.SlavePath(), by_id_);
  }
  void SetUp() override {
    // The machine's own serial lines would take the numbers the cases expect.
    for (const platform::PortEntry& e : platform::PortTable()) {
      if (e.com_name != "COM1" && e.com_name != "COM2")
        GTEST_SKIP() << "this machine's " << e.device << " is " << e.com_name;
    }
    form_ = std::make_unique<TForm1>();
    ASSERT_EQ(Listed(), QStringList{u"COM2"_s});
    listed_.OpenedSince();  // by the start-up scan
  }
  QStringList Listed() const {
    QStringList names;
    for (int i = 0; i < form_->ComboBox1->count(); ++i) names << form_->ComboBox1->itemText(i);
    return names;
  }
  std::vector<std::string> Links() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(user_dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir root_;
  test_support::EnvGuard xdg_;
  test_support::EnvGuard ports_env_;
  const std::string user_dir_;
  UntouchedPty listed_;
  UntouchedPty free_;
  std::string by_id_;
  DialogRecorder dialogs_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(AddPortWindowTest, AddedPortIsListedAtOnceAndNothingIsOpened) {
  ASSERT_TRUE(form_->AddPortAvailable());
  AddPortUser user({{QString::fromStdString(by_id_), 0}});
  form_->AddPortByHand();
  // COM1 is the user's link, COM2 listed: COM3 is offered, and taken.
  EXPECT_EQ(user.Boxes(), (std::vector<AddPortUser::Shown>{{QString(), 3}}));
  EXPECT_EQ(fs::read_symlink(user_dir_ + "/COM3").string(), by_id_);
  EXPECT_TRUE(WaitUntil([&] {
    return Listed() == QStringList({u"COM2"_s, u"COM3"_s});
  })) << Listed().join(u' ').toStdString();
  EXPECT_EQ(form_->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(form_->FreePortNumber(), 4u);
  EXPECT_TRUE(dialogs_.Shown().empty());
  EXPECT_FALSE(free_.OpenedSince());
  EXPECT_FALSE(listed_.OpenedSince());
  EXPECT_EQ(form_->Comm1->Handle(), 0u);
}

TEST_F(AddPortWindowTest, EachRefusalIsABoxSayingWhy) {
  const QString free = QString::fromStdString(free_.SlavePath());
  const QString listed = QString::fromStdString(listed_.SlavePath());
  const QString disk = QString::fromStdString(root_.path() + "/disk");
  std::ofstream(disk.toStdString()) << "no line";
  const QString missing = QString::fromStdString(root_.path() + "/ttyUSB9");
  const struct {
    QString target;
    unsigned number;
    QString box;
  } cases[] = {
      {u""_s, 3, u"请输入设备路径或网络地址"_s},
      {u"ttyUSB0"_s, 3, u"“ttyUSB0”既不是以 / 开头的设备路径，也不是网络地址"_s},
      {u"rfc2217://bench-host"_s, 3,
       u"网络地址“rfc2217://bench-host”格式不正确，应为 rfc2217://主机:端口 或 tcp://主机:端口"_s},
      {missing, 3, u"设备 %1 不存在"_s.arg(missing)},
      {u" /dev/null "_s, 3, u"/dev/null 不是串口设备"_s},
      {disk, 3, u"%1 不是串口设备"_s.arg(disk)},
      {listed, 3, u"%1 已是 COM2：一个设备只有一个串口名"_s.arg(listed)},
      {free, 1, u"COM1 已在使用，请选择其他串口号"_s},
      {free, 2, u"COM2 已在使用，请选择其他串口号"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box.toStdString());
    dialogs_.Clear();
    EXPECT_FALSE(form_->AddPort(c.target, c.number));
    EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Message, c.box}}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"COM1", "COM2"}));
  }

  // After a refusal the box comes back with what was given.
  dialogs_.Clear();
  AddPortUser user({{u"/dev/null"_s, 5}});
  form_->AddPortByHand();
  EXPECT_EQ(user.Boxes(), (std::vector<AddPortUser::Shown>{{QString(), 3}, {u"/dev/null"_s, 5}}));
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Message, u"/dev/null 不是串口设备"_s}}));
  EXPECT_EQ(Links(), (std::vector<std::string>{"COM1", "COM2"}));
  EXPECT_FALSE(free_.OpenedSince());
  EXPECT_FALSE(listed_.OpenedSince());
}

TEST_F(AddPortWindowTest, NotOfferedWhenThePortsDirectoryIsTheCallers) {
  test_support::TempDir callers("quillary-callers-ports");
  ports_env_.Set(callers.path());
  EXPECT_FALSE(form_->AddPortAvailable());
  AddPortUser user({});
  form_->AddPortByHand();
  EXPECT_TRUE(user.Boxes().empty());
  EXPECT_FALSE(form_->AddPort(QString::fromStdString(free_.SlavePath()), 3));
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<ShownDialog>{
                {DialogKind::Message,
                 u"无法添加串口：没有用户的串口目录（设置了 QUILLARY_PORTS，或没有 HOME）"_s}}));
  EXPECT_TRUE(fs::is_empty(callers.path()));
  EXPECT_EQ(Links(), (std::vector<std::string>{"COM1", "COM2"}));
}

// The panel's button: offered with the user's ports directory, gone in
// QUILLARY_PORTS mode, and doing what "Add port…" does.
TEST_F(AddPortWindowTest, ThePanelsButtonAddsAPortAndIsNotOfferedInTheCallersMode) {
  Bench* bench = form_->BenchPanel();
  bench->SetShown(true);
  QPushButton* button = bench->Panel()->AddPortButton;
  ASSERT_TRUE(button->isVisibleTo(bench->Panel()));
  AddPortUser user({{QString::fromStdString(by_id_), 0}});
  button->click();
  EXPECT_EQ(user.Boxes(), (std::vector<AddPortUser::Shown>{{QString(), 3}}));
  EXPECT_EQ(fs::read_symlink(user_dir_ + "/COM3").string(), by_id_);
  EXPECT_TRUE(WaitUntil([&] {
    return Listed() == QStringList({u"COM2"_s, u"COM3"_s});
  })) << Listed().join(u' ').toStdString();
  EXPECT_TRUE(dialogs_.Shown().empty());
  EXPECT_FALSE(free_.OpenedSince());

  test_support::TempDir callers("quillary-callers-ports");
  ports_env_.Set(callers.path());
  bench->SetShown(false);
  bench->SetShown(true);
  EXPECT_FALSE(button->isVisibleTo(bench->Panel()));
}

}  // namespace
