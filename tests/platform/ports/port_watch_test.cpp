#include "platform/ports/port_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(20);

struct TempDir {
  fs::path root;
  TempDir() {
    char tmpl[] = "/tmp/quillary-watch-XXXXXX";
    root = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(root); }
};

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

// Whatever the watch reports until it says "look again" or the deadline.
bool SeesChange(PortWatch& watch) {
  const auto end = steady_clock::now() + kDeadline;
  while (steady_clock::now() < end) {
    if (Readable(watch.Fd(), 100) && watch.TakeChanges()) return true;
  }
  return false;
}

// Takes what the watch holds once it has something; the answer of that take.
bool NextAnswer(PortWatch& watch) {
  EXPECT_TRUE(Readable(watch.Fd(), 20000)) << "no event came";
  return watch.TakeChanges();
}

TEST(PortWatch, PortsDirectoryGainingAComEntryIsAChange) {
  TempDir dir;
  PortWatch watch(dir.root.string(), nullptr);
  EXPECT_FALSE(watch.TakeChanges());
  const struct {
    const char* what;
    std::function<void()> act;
    bool change;
  } cases[] = {
      {"new link", [&] { fs::create_symlink("/dev/ttyUSB0", dir.root / "COM5"); }, true},
      {"other name", [&] { fs::create_symlink("/dev/ttyUSB0", dir.root / "notes"); }, false},
      {"COM0", [&] { fs::create_symlink("/dev/ttyUSB0", dir.root / "COM0"); }, false},
      {"renamed into place",
       [&] {
         fs::create_symlink("tcp://127.0.0.1:4001", dir.root / ".tmp");
         fs::rename(dir.root / ".tmp", dir.root / "COM7");
       },
       true},
      {"plain file", [&] { std::ofstream(dir.root / "COM9"); }, true},
  };
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(NextAnswer(watch), c.change) << c.what;
    // Drained: nothing left to wake a poll loop.
    EXPECT_FALSE(Readable(watch.Fd(), 0)) << c.what;
    EXPECT_FALSE(watch.TakeChanges()) << c.what;
  }
}

TEST(PortWatch, MissingDirectoryIsWatchedForUntilItAppears) {
  TempDir dir;
  const fs::path ports = dir.root / "config/quillary/ports";
  PortWatch watch(ports.string(), nullptr);
  EXPECT_FALSE(watch.TakeChanges());
  fs::create_directories(ports);
  fs::create_symlink("/dev/ttyUSB0", ports / "COM1");
  EXPECT_TRUE(SeesChange(watch));
  // Now the directory itself is watched.
  fs::create_symlink("/dev/ttyUSB1", ports / "COM2");
  EXPECT_TRUE(SeesChange(watch));
  // Removed and made again: found again.
  fs::remove_all(dir.root / "config");
  fs::create_directories(ports);
  fs::create_symlink("/dev/ttyUSB2", ports / "COM3");
  EXPECT_TRUE(SeesChange(watch));
}

TEST(PortWatch, OnlyAnAddedTtyIsADeviceChange) {
  testing::DeviceEventScript udev;
  PortWatch watch("", udev.Source());
  const struct {
    const char* action;
    const char* subsystem;
    bool change;
  } cases[] = {
      {"add", "tty", true},  {"remove", "tty", false}, {"change", "tty", false},
      {"add", "usb", false}, {"bind", "tty", false},   {"", "", false},
  };
  for (const auto& c : cases) {
    udev.Add(c.action, c.subsystem);
    EXPECT_EQ(NextAnswer(watch), c.change) << c.action << " " << c.subsystem;
    EXPECT_FALSE(Readable(watch.Fd(), 0));
  }
  // Several at once: one answer for all of them.
  udev.Add("remove", "tty");
  udev.Add("add", "tty");
  udev.Add("add", "usb");
  EXPECT_TRUE(NextAnswer(watch));
  EXPECT_FALSE(Readable(watch.Fd(), 0));
}

// This machine runs no udev daemon (nor does CI): the monitor exists, reports
// nothing, and the directory is watched as before.
TEST(PortWatch, WithoutAUdevDaemonTheDirectoryStillCounts) {
  TempDir dir;
  std::unique_ptr<DeviceEventSource> udev = OpenDeviceEvents();
  ASSERT_NE(udev, nullptr);
  EXPECT_TRUE(udev->Receive().empty());
  PortWatch watch(dir.root.string(), std::move(udev));
  EXPECT_FALSE(Readable(watch.Fd(), 0));
  EXPECT_FALSE(watch.TakeChanges());
  fs::create_symlink("/dev/ttyUSB0", dir.root / "COM4");
  EXPECT_TRUE(NextAnswer(watch));
  EXPECT_FALSE(Readable(watch.Fd(), 0));
}

TEST(PortWatch, NothingToWatchIsQuiet) {
  PortWatch watch("", nullptr);
  EXPECT_GE(watch.Fd(), 0);
  EXPECT_FALSE(Readable(watch.Fd(), 0));
  EXPECT_FALSE(watch.TakeChanges());
}

}  // namespace
}  // namespace platform
