#include "platform/ports/port_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

TEST(PortNames, ComNumbers) {
  struct {
    const char* name;
    unsigned n;
  } names[] = {{"COM1", 1}, {"COM10", 10}, {"COM0", 0},  {"COM01", 0}, {"COM", 0},
               {"com1", 0}, {"COM1a", 0},  {"XCOM1", 0}, {"COM-1", 0}};
  for (const auto& c : names) EXPECT_EQ(ComNumber(c.name), c.n) << c.name;
}

TEST(PortNames, NaturalOrder) {
  const std::string long_run(40, '9');
  struct {
    std::string a, b;
    bool less;
  } cases[] = {
      {"ttyS2", "ttyS10", true},
      {"ttyS10", "ttyS2", false},
      {"ttyACM0", "ttyS0", true},
      {"ttyS", "ttyS0", true},
      {"ttyS0", "ttyS0", false},
      // Runs longer than any integer: these once threw out of the table.
      {"ttyUSB" + long_run, "ttyUSB1" + long_run, true},
      {"ttyUSB1" + long_run, "ttyUSB" + long_run, false},
      {"ttyUSB" + long_run + "a", "ttyUSB" + long_run + "b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// A scheme makes a URL whether or not the rest parses; nothing else does.
TEST(PortNames, UrlSchemes) {
  struct {
    const char* name;
    bool url;
  } names[] = {{"rfc2217://host:7000", true},
               {"tcp://h:1", true},
               {"a+b-c.d://x", true},
               {"telnet://x", true},
               {"rfc2217://lab-pi", true},
               {"/dev/ttyUSB0", false},
               {"../ttyS0", false},
               {"COM7", false},
               {"://host", false},
               {"1tcp://host", false},
               {"tc p://h", false},
               {"dir/tcp://x", false},
               {"tcp:/x", false},
               {"/tmp/rfc2217:/lab-pi:7000", false},
               {"://host:1", false},
               {"1ab://host:1", false}};
  for (const auto& c : names) EXPECT_EQ(HasUrlScheme(c.name), c.url) << c.name;
}

// Every spelling of one device gives one key. The path through a missing
// folder is the case where the table and the port trials once keyed apart.
TEST(PortNames, OneKeyForEverySpellingOfADevice) {
  test_support::TempDir temp("quillary-names");
  const fs::path root = fs::canonical(temp.path());
  fs::create_directory(root / "dev");
  std::ofstream(root / "dev/ttyX");
  fs::create_symlink(root / "dev/ttyX", root / "alias");
  fs::create_directory_symlink(root / "dev", root / "devlink");
  const std::string tty = (root / "dev/ttyX").string();
  const std::string gone = (root / "dev/ttyGone").string();
  struct {
    std::string device, key;
  } cases[] = {
      {tty, tty},
      {(root / "alias").string(), tty},
      {(root / "devlink/ttyX").string(), tty},
      {(root / "dev/missing/../ttyX").string(), tty},
      {(root / "devlink/ttyGone").string(), gone},  // unplugged: keyed as when it is back
      {"rfc2217://bench-host:7000", "rfc2217://bench-host:7000"},
      {"tcp://host/../x:1", "tcp://host/../x:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceKey(c.device), c.key) << c.device;
}

}  // namespace
}  // namespace platform::detail
