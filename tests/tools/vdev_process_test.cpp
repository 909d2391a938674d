// quillary-vdev as a process: its ready line, its link, its options, its end,
// and the plain loopback of echo mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <regex>

#include "tools/vdev/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Uses lstat so that a dangling link still counts as existing; stat would follow it to a missing
// target and report nothing there.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A process ended by a signal gives -1, which no exit code equals, so dying from SIGTERM is not
// mistaken for a clean exit with 0.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class VdevStop : public testing::TestWithParam<int> {};

TEST_P(VdevStop, SignalEndsCleanlyAndRemovesLink) {
  vdev::VdevProcess device({}, "COM7");
  ASSERT_TRUE(device.ready());
  // Read while the device runs, because the link is gone once it has stopped.
  std::string target = std::filesystem::read_symlink(device.link_path()).string();
  EXPECT_EQ(device.ready_line(), "ready COM7 -> " + target);
  EXPECT_TRUE(target.starts_with("/dev/pts/")) << target;

  EXPECT_EQ(ExitCode(device.Stop(GetParam())), 0);
  EXPECT_FALSE(Exists(device.link_path()));
}

INSTANTIATE_TEST_SUITE_P(Signals, VdevStop, testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(VdevEcho, EveryByteValueComesBackUnchanged) {
  vdev::VdevProcess device({"--echo"});
  ASSERT_TRUE(device.ready());
  int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);  // 0x00, 0x0D, 0x11, 0x13 and 0xFF among them
  // The second round starts right behind the 0xFF of the first, so it also shows that no byte of
  // the first changed how the device treats later ones.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(vdev::WriteBytes(fd, all));
    EXPECT_EQ(vdev::ReadBytes(fd, all.size(), 3s), all);
  }
  close(fd);
}

TEST(VdevLink, SecondDeviceOnTheSameNameIsRefused) {
  vdev::VdevProcess first;
  ASSERT_TRUE(first.ready());
  auto target = std::filesystem::read_symlink(first.link_path());

  // Pointed at the first device's folder with no name given, the second falls back to the same
  // default name and collides.
  vdev::VdevProcess second({"--ports-dir", first.ports_dir()});
  EXPECT_FALSE(second.ready());
  // Exit code 1 tells this refusal from a usage error, which is 2, and from a clean end on the
  // signal, which is 0.
  EXPECT_EQ(ExitCode(second.Stop(SIGTERM)), 1);
  // The refused device must leave the link as it was, still leading to the first device's
  // terminal.
  EXPECT_EQ(std::filesystem::read_symlink(first.link_path()), target);
}

TEST(VdevLink, DanglingLinkLeftByAKilledDeviceIsReplaced) {
  vdev::VdevProcess killed;
  ASSERT_TRUE(killed.ready());
  // SIGKILL cannot be caught, so the device has no chance to remove its link.
  killed.Stop(SIGKILL);
  ASSERT_TRUE(Exists(killed.link_path()));

  vdev::VdevProcess next({"--ports-dir", killed.ports_dir()});
  ASSERT_TRUE(next.ready());
  EXPECT_EQ(next.ready_line(),
            "ready COM1 -> " + std::filesystem::read_symlink(killed.link_path()).string());
  // The ready line only shows where the link points; opening it shows that a live terminal is
  // there.
  int fd = vdev::OpenRaw(killed.link_path());
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

class VdevUsage : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(VdevUsage, BadOptionsExitWithUsageError) {
  vdev::VdevProcess device(GetParam());
  EXPECT_FALSE(device.ready());
  EXPECT_EQ(ExitCode(device.Stop(SIGTERM)), 2);
  EXPECT_FALSE(Exists(device.link_path()));
}

// Slave numbers 0 and 248 lie just outside the Modbus range of 1 to 247. The others cover trailing
// characters, a slash in a name, a missing value, a value given to a plain switch, abbreviations,
// unknown options and a stray word ahead of a valid option.
INSTANTIATE_TEST_SUITE_P(
    Options, VdevUsage,
    testing::Values(std::vector<std::string>{"--slave", "0"},
                    std::vector<std::string>{"--slave", "248"},
                    std::vector<std::string>{"--slave", "1x"},
                    std::vector<std::string>{"--port", "a/b"}, std::vector<std::string>{"--bogus"},
                    std::vector<std::string>{"--slave"}, std::vector<std::string>{"--slave=0"},
                    std::vector<std::string>{"--sla", "2"}, std::vector<std::string>{"--ech"},
                    std::vector<std::string>{"--echo=yes"}, std::vector<std::string>{"-x"},
                    std::vector<std::string>{"stray", "--echo"}));

TEST(VdevOptions, ValuesMayFollowAnEqualsSign) {
  vdev::VdevProcess device({"--port=COM9", "--slave=2"});
  ASSERT_TRUE(device.ready());
  EXPECT_TRUE(device.ready_line().starts_with("ready COM9 -> ")) << device.ready_line();
}

// What `quillary-vdev --help` prints, and its exit status.
std::string Help(int* status) {
  std::string text;
  // Leaves `status` untouched when popen fails: the caller's -1 is no normal exit, so ExitCode
  // turns it into -1 and the test fails. Only standard output is captured.
  FILE* out = popen(QUILLARY_VDEV_PATH " --help", "r");
  if (!out) return text;
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  *status = pclose(out);
  return text;
}

TEST(VdevOptions, HelpNamesEverySignalTheManualNames) {
  int status = -1;
  const std::string help = Help(&status);
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_TRUE(help.starts_with("usage: quillary-vdev")) << help;
  std::ifstream manual(QUILLARY_VDEV_MANUAL);
  ASSERT_TRUE(manual) << QUILLARY_VDEV_MANUAL;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string page((std::istreambuf_iterator<char>(manual)),
                         std::istreambuf_iterator<char>());
  const std::regex signal_name("SIG[A-Z]+");
  int named = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), signal_name), end; it != end; ++it) {
    ++named;
    EXPECT_NE(help.find(it->str()), std::string::npos) << it->str() << " is not in --help";
  }
  // Counts mentions, repeats included. Without it, a page naming no signals would pass, since the
  // loop would have nothing to check.
  EXPECT_GE(named, 3) << "the manual names SIGINT, SIGTERM and SIGHUP";
}

}  // namespace
