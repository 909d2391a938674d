// Ports added by hand: what is refused and why, the number offered, and the
// link made as a link made by hand, all without opening a device.
#include "app/port_list/add_port.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/env_guard.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Whether anything opened a path since the last call.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool OpenedSince() const {
    alignas(inotify_event) char events[4096];
    bool opened = false;
    while (read(fd_, events, sizeof events) > 0) opened = true;
    return opened;
  }

 private:
  int fd_ = -1;
};

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// COM1 is a line of the table and listed; COM2 is listed, its link gone
// since; COM3 is the user's link to a device not plugged in; COM4 a server.
class AddPortTest : public ::testing::Test {
 protected:
  AddPortTest() : root_("quillary-add-port") {
    user_dir_ = root_.path() + "/ports";
    fs::create_directories(user_dir_);
    fs::create_symlink(root_.path() + "/unplugged", user_dir_ + "/COM3");
    std::ofstream(root_.path() + "/disk") << "not a line";
    fs::create_directories(root_.path() + "/folder");
    fs::create_directories(root_.path() + "/by-id");
    fs::create_symlink(listed_.slave(), root_.path() + "/by-id/usb-FTDI_A-port0");
    fs::create_symlink(free_.slave(), root_.path() + "/by-id/usb-FTDI_B-port0");
    now_.table = {{"COM1", listed_.slave()}, {"COM4", "rfc2217://bench-host:7000"}};
    now_.listed = {1, 2};
    now_.user_dir = user_dir_;
  }
  std::string Path(const std::string& rel) const { return root_.path() + "/" + rel; }

  test_support::TempDir root_;
  test_support::PtyPair listed_;
  test_support::PtyPair free_;
  std::string user_dir_;
  PortsNow now_;
};

TEST_F(AddPortTest, RefusesWhatCannotBeAPortOfItsOwnAndSaysWhy) {
  OpenWatch listed_opens(listed_.slave()), free_opens(free_.slave());
  struct Case {
    const char* why;
    std::string target;
    unsigned number;
    AddPortProblem problem;
    std::string name;
  };
  const Case cases[] = {
      {"nothing given", "", 5, AddPortProblem::kEmpty, ""},
      {"a name, not a path", "ttyUSB0", 5, AddPortProblem::kNotAbsolute, ""},
      {"a COM name", "COM7", 5, AddPortProblem::kNotAbsolute, ""},
      {"URL without a port", "rfc2217://bench-host", 5, AddPortProblem::kBadUrl, ""},
      {"URL with port 0", "tcp://bench-host:0", 5, AddPortProblem::kBadUrl, ""},
      {"URL of an unknown scheme", "telnet://bench-host:23", 5, AddPortProblem::kBadUrl, ""},
      {"URL with an open bracket", "tcp://[::1:7000", 5, AddPortProblem::kBadUrl, ""},
      {"nothing there", Path("ttyUSB9"), 5, AddPortProblem::kNoSuchPath, ""},
      {"a link to nothing", Path("unplugged"), 5, AddPortProblem::kNoSuchPath, ""},
      {"a NUL inside", std::string("/dev/null\0x", 11), 5, AddPortProblem::kNoSuchPath, ""},
      {"a file", Path("disk"), 5, AddPortProblem::kNotSerial, ""},
      {"a directory", Path("folder"), 5, AddPortProblem::kNotSerial, ""},
      {"/dev/null", "/dev/null", 5, AddPortProblem::kNotSerial, ""},
      {"/dev/ptmx", "/dev/ptmx", 5, AddPortProblem::kNotSerial, ""},
      {"the listed line", listed_.slave(), 5, AddPortProblem::kAlreadyNamed, "COM1"},
      {"the listed line through a link", Path("by-id/usb-FTDI_A-port0"), 5,
       AddPortProblem::kAlreadyNamed, "COM1"},
      {"the server again", "rfc2217://bench-host:7000", 5, AddPortProblem::kAlreadyNamed, "COM4"},
      {"a number of the table", free_.slave(), 1, AddPortProblem::kNumberInUse, "COM1"},
      {"a number only listed", free_.slave(), 2, AddPortProblem::kNumberInUse, "COM2"},
      {"a number the user's link holds", free_.slave(), 3, AddPortProblem::kNumberInUse, "COM3"},
      {"number 0", free_.slave(), 0, AddPortProblem::kNumberOutOfRange, ""},
      {"a number the list never holds", free_.slave(), 33, AddPortProblem::kNumberOutOfRange, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const AddPortOutcome outcome = AddPortLink(now_, c.target, c.number);
    EXPECT_EQ(outcome.problem, c.problem);
    if (!c.name.empty()) {
      EXPECT_EQ(outcome.name, c.name);
    }
    EXPECT_EQ(Entries(user_dir_), std::vector<std::string>{"COM3"});
  }
  now_.user_dir.clear();
  EXPECT_EQ(AddPortLink(now_, free_.slave(), 5).problem, AddPortProblem::kNoDirectory);
  EXPECT_FALSE(listed_opens.OpenedSince());
  EXPECT_FALSE(free_opens.OpenedSince());
}

TEST_F(AddPortTest, OffersTheLowestNumberNobodyHolds) {
  EXPECT_EQ(LowestFreeNumber(now_), 5u);  // 1 table, 2 listed, 3 link, 4 table
  now_.table.clear();
  now_.listed.clear();
  EXPECT_EQ(LowestFreeNumber(now_), 1u);
  // Any entry of that name holds it, a file as much as a link.
  std::ofstream(user_dir_ + "/COM1") << "";
  EXPECT_EQ(LowestFreeNumber(now_), 2u);
  now_.table = {{"COM33", free_.slave()}};  // beyond the list: no help
  for (unsigned n = 2; n <= 32; ++n) now_.listed.insert(n);
  EXPECT_EQ(LowestFreeNumber(now_), 0u);
}

TEST_F(AddPortTest, LinksThePathAsGivenWhereTheTableReadsIt) {
  OpenWatch opens(free_.slave());
  const std::string config = Path("config");
  now_.user_dir = config + "/quillary/ports";  // not made yet
  const std::string by_id = Path("by-id/usb-FTDI_B-port0");
  const AddPortOutcome outcome = AddPortLink(now_, by_id, 6);
  ASSERT_EQ(outcome.problem, AddPortProblem::kNone);
  EXPECT_EQ(outcome.name, "COM6");
  // The by-id path, not the ttyUSB it leads to now: it follows the adapter.
  EXPECT_EQ(fs::read_symlink(now_.user_dir + "/COM6").string(), by_id);
  EXPECT_EQ(AddPortLink(now_, "tcp://lab-pi:4001", 7).problem, AddPortProblem::kNone);
  EXPECT_EQ(fs::read_symlink(now_.user_dir + "/COM7").string(), "tcp://lab-pi:4001");
  // What was read before the first link was made knows nothing of it.
  EXPECT_EQ(AddPortLink(now_, "tcp://lab-pi:4002", 6).problem, AddPortProblem::kNumberInUse);

  // The table a start reads lists both.
  test_support::EnvGuard xdg("XDG_CONFIG_HOME", config);
  test_support::EnvGuard ports("QUILLARY_PORTS", std::nullopt);
  EXPECT_EQ(platform::UserPortsDirectory(), now_.user_dir);
  std::map<std::string, std::string> table;
  for (const platform::PortEntry& e : platform::PortTable()) table[e.com_name] = e.device;
  EXPECT_EQ(table["COM6"], by_id);
  EXPECT_EQ(table["COM7"], "tcp://lab-pi:4001");
  EXPECT_FALSE(opens.OpenedSince());
}

TEST_F(AddPortTest, ALinkThatCannotBeMadeIsSaidSo) {
  now_.user_dir = Path("disk") + "/ports";  // under a file
  const AddPortOutcome outcome = AddPortLink(now_, free_.slave(), 5);
  EXPECT_EQ(outcome.problem, AddPortProblem::kLinkFailed);
  EXPECT_EQ(outcome.error, ENOTDIR);
}

}  // namespace
