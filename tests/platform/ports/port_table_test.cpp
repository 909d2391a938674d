/*
 * Checks how COM names are matched to devices by laying out small directory trees and comparing
 * the whole resulting table. A table test fills a PortRoots with the ports setting, a user link
 * directory, a sysfs-like directory and a device directory, then hands it to BuildPortTable, or to
 * a PortNames object where names must last between reads. Pairs cuts the result down to name and
 * device. Tests of PortTable and ResolvePortName set QUILLARY_PORTS instead, since those calls
 * take no roots.
 */
#include "platform/ports/port_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ports/port_names.h"
#include "tests/platform/comm_test_util.h"
#include "tests/support/env_guard.h"

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

// A scratch directory that lives as long as the object. The rel arguments must be relative:
// joining an absolute path with / would replace root and write outside the tree.
struct TempTree {
  fs::path root;
  TempTree() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quillary-ports-XXXXXX";
    root = mkdtemp(tmpl);
  }
  // remove_all deletes symlinks without following them, so links to real devices such as
  // /dev/ttyS0 leave those devices alone.
  ~TempTree() { fs::remove_all(root); }
  fs::path Dir(const std::string& rel) {
    fs::create_directories(root / rel);
    return root / rel;
  }
  // The target is stored as text and not looked up, so it may be missing or even be a URL. A
  // relative target counts from the link's own directory, not from root. A second link of the same
  // name throws.
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories((root / rel).parent_path());
    fs::create_symlink(target, root / rel);
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
};

// Keeps the table's order, so comparing the pairs checks the sorting as well as the contents.
std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<PortEntry>& table) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : table) out.emplace_back(e.com_name, e.device);
  return out;
}

TEST(PortTable, PortsDirectoryIsTheWholeTable) {
  TempTree tree;
  fs::path ports = tree.Dir("ports");
  tree.Link("ports/COM3", "/dev/ttyS0");
  // Read from ports/, this leads to dev/ttyX under root. The entry is expected with that full path
  // although no such file exists.
  tree.Link("ports/COM10", "../dev/ttyX");
  // A plain file needs no link target: it is listed as a device under its own path.
  tree.Write("ports/COM2", "");
  // URL targets must come out exactly as written, not joined to the ports directory as a relative
  // path would be.
  tree.Link("ports/COM4", "rfc2217://bench-host:7000");
  tree.Link("ports/COM5", "tcp://10.0.0.7:4001");
  tree.Link("ports/COM6", "/dev/null");  // never ports, linked or not
  tree.Link("ports/COM7", "/dev/zero");
  tree.Link("ports/COM8", "/dev/ptmx");
  // None of these three is a COM number: numbers start at 1, and the rest of the name must be
  // digits.
  tree.Link("ports/COM0", "/dev/ttyS0");
  tree.Link("ports/COMX", "/dev/ttyS0");
  tree.Link("ports/notes", "/dev/ttyS0");
  // These two would supply ttyUSB0 if the user links or sysfs were consulted; its absence below
  // shows that they are not.
  tree.Write("sys/ttyUSB0/dev", "188:0");
  tree.Link("user/COM1", "/dev/ttyUSB0");
  PortRoots roots{ports.string(), (tree.root / "user").string(), (tree.root / "sys").string(),
                  "/dev"};
  using P = std::pair<std::string, std::string>;
  // The second argument offers ttyS9 for number 1, yet COM1 stays out because the ports directory
  // decides alone. COM10 comes after COM5, so the order is by number and not by text.
  EXPECT_EQ(Pairs(BuildPortTable(roots, {{1, "/dev/ttyS9"}})),
            (std::vector<P>{{"COM2", (ports / "COM2").string()},
                            {"COM3", "/dev/ttyS0"},
                            {"COM4", "rfc2217://bench-host:7000"},
                            {"COM5", "tcp://10.0.0.7:4001"},
                            {"COM10", (tree.root / "dev/ttyX").string()}}));
}

// Set at all, QUILLARY_PORTS is the whole table: a bad value is no table,
// never the machine's own ports.
TEST(PortTable, UnusablePortsDirectoryIsNoTable) {
  TempTree tree;
  tree.Write("file", "");
  // A user link and a sysfs UART that would both give ports, so an empty table proves there is no
  // falling back to them.
  tree.Link("user/COM1", "/dev/ttyUSB0");
  tree.Write("sys/ttyS0/type", "4\n");
  test_support::EnvGuard guard("QUILLARY_PORTS", std::nullopt);
  for (std::string env :
       {(tree.root / "missing").string(), (tree.root / "file").string(), std::string()}) {
    PortRoots roots{env, (tree.root / "user").string(), (tree.root / "sys").string(), "/dev"};
    EXPECT_TRUE(BuildPortTable(roots).empty()) << "QUILLARY_PORTS=" << env;
    guard.Set(env);
    // Two lookups follow, but one message is expected: a bad value is reported once and not at
    // each read, while the next value in the loop gets its own message.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(PortTable().empty());
    EXPECT_EQ(ResolvePortName("COM1"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quillary: QUILLARY_PORTS=\"" + env + "\" is not a readable directory: no ports\n");
  }
}

// User links hold their numbers and the sysfs devices fill the gaps in name order. With 1 and 3
// taken, ttyACM1 gets 2, then ttyAMA0, ttyS0 and ttyS10 get 4, 5 and 6. ttyUSB0 is in both places
// and keeps only its COM1.
TEST(PortTable, UserLinksThenSysfsDevicesOnFreeNumbers) {
  TempTree tree;
  tree.Link("user/COM1", "/dev/ttyUSB0");
  tree.Link("user/COM3", "/dev/special");
  tree.Dir("sys/ttyUSB0");
  tree.Dir("sys/ttyACM1");
  tree.Write("sys/ttyS0/type", "4\n");
  tree.Write("sys/ttyS1/type", "0\n");  // placeholder, no UART
  tree.Write("sys/ttyS10/type", "4\n");
  tree.Dir("drivers/ama");
  tree.Dir("sys/ttyAMA0/device");
  // The driver link is all that ttyAMA0 has to show for itself. The USB and ACM entries are
  // accepted as empty directories, while tty0 and console below are left out.
  tree.Link("sys/ttyAMA0/device/driver", (tree.root / "drivers/ama").string());
  tree.Dir("sys/tty0");
  tree.Dir("sys/console");
  PortRoots roots{std::nullopt, (tree.root / "user").string(), (tree.root / "sys").string(),
                  "/dev"};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(BuildPortTable(roots)), (std::vector<P>{{"COM1", "/dev/ttyUSB0"},
                                                          {"COM2", "/dev/ttyACM1"},
                                                          {"COM3", "/dev/special"},
                                                          {"COM4", "/dev/ttyAMA0"},
                                                          {"COM5", "/dev/ttyS0"},
                                                          {"COM6", "/dev/ttyS10"}}));
}

// A line the kernel's console is on is not taken from sysfs; a link the user
// made to it still names it.
TEST(PortTable, TheConsoleLineIsOnlyAPortWhenLinked) {
  TempTree tree;
  fs::path dev = tree.Dir("dev");
  tree.Write("dev/ttyS0", "");
  tree.Write("sys/ttyS0/type", "4\n");
  tree.Write("sys/ttyS1/type", "4\n");
  tree.Dir("sys/ttyUSB0");
  // Names are separated by a space and by a tab, so both must split the list. ttyUSB0 and ttyS0
  // drop out, which leaves ttyS1 as COM1.
  tree.Write("sys/console/active", "tty0 ttyUSB0\tttyS0\n");
  PortRoots roots{std::nullopt, (tree.root / "user").string(), (tree.root / "sys").string(),
                  dev.string()};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(BuildPortTable(roots)), (std::vector<P>{{"COM1", (dev / "ttyS1").string()}}));
  // The link brings the console line back at the number the user chose, without moving ttyS1 from
  // COM1.
  tree.Link("user/COM4", (dev / "ttyS0").string());
  EXPECT_EQ(Pairs(BuildPortTable(roots)), (std::vector<P>{{"COM1", (dev / "ttyS1").string()},
                                                          {"COM4", (dev / "ttyS0").string()}}));
}

// However many links lead to a device, it has one name: the user's, as the
// user wrote it.
TEST(PortTable, OneNamePerDevice) {
  TempTree tree;
  fs::path dev = tree.Dir("dev");
  tree.Write("dev/ttyUSB0", "");
  tree.Write("dev/ttyUSB1", "");
  // From dev/serial/by-id, two levels up is dev, so this is another path to dev/ttyUSB0.
  tree.Link("dev/serial/by-id/usb-FTDI_A-port0", "../../ttyUSB0");
  // COM3 reaches ttyUSB0 through the by-id link and keeps that spelling in the table. COM5 and the
  // sysfs entry lead to the same device and are dropped, so the lowest number wins among the
  // user's links.
  tree.Link("user/COM3", (dev / "serial/by-id/usb-FTDI_A-port0").string());
  tree.Link("user/COM5", (dev / "ttyUSB0").string());  // the same adapter again
  // The dot-dot step is folded away, giving dev/ttyUSB1, and the sysfs entry of that name is
  // recognised as the same device.
  tree.Link("user/COM7", (dev / "serial/../ttyUSB1").string());
  tree.Link("user/COM8", "rfc2217://bench-host:7000");
  tree.Dir("sys/ttyUSB0");
  tree.Dir("sys/ttyUSB1");
  tree.Dir("sys/ttyUSB2");
  PortRoots roots{std::nullopt, (tree.root / "user").string(), (tree.root / "sys").string(),
                  dev.string()};
  using P = std::pair<std::string, std::string>;
  // Only ttyUSB2 has no user link, so it takes the lowest free number, 1.
  EXPECT_EQ(Pairs(BuildPortTable(roots)),
            (std::vector<P>{{"COM1", (dev / "ttyUSB2").string()},
                            {"COM3", (dev / "serial/by-id/usb-FTDI_A-port0").string()},
                            {"COM7", (dev / "ttyUSB1").string()},
                            {"COM8", "rfc2217://bench-host:7000"}}));
}

// A name handed out keeps its device: after an unplug, COM1 must not open
// the other adapter. The ports directory is read afresh each time, so a
// restarted virtual device is followed.
TEST(PortTable, NamesKeepTheirDevices) {
  TempTree tree;
  tree.Dir("sys/ttyUSB0");
  tree.Dir("sys/ttyUSB1");
  PortRoots roots{std::nullopt, (tree.root / "user").string(), (tree.root / "sys").string(),
                  "/dev"};
  // Remembers names from one Table call to the next; BuildPortTable keeps no such memory, which
  // the comparison further down relies on.
  PortNames names;
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(names.Table(roots)),
            (std::vector<P>{{"COM1", "/dev/ttyUSB0"}, {"COM2", "/dev/ttyUSB1"}}));
  fs::remove_all(tree.root / "sys/ttyUSB0");
  tree.Dir("sys/ttyACM0");
  tree.Link("user/COM2", "/dev/ttyACM0");  // too late: COM2 is taken
  // COM1 still means the unplugged adapter. ttyACM0 gets 3, the first number never handed out,
  // even though the user's link asks for 2.
  EXPECT_EQ(Pairs(names.Table(roots)),
            (std::vector<P>{
                {"COM1", "/dev/ttyUSB0"}, {"COM2", "/dev/ttyUSB1"}, {"COM3", "/dev/ttyACM0"}}));
  EXPECT_EQ(Pairs(BuildPortTable(roots)),  // what a fresh start would give
            (std::vector<P>{{"COM1", "/dev/ttyUSB1"}, {"COM2", "/dev/ttyACM0"}}));

  fs::path ports = tree.Dir("ports");
  tree.Link("ports/COM1", "/dev/pts/7");
  // The same object now reads the ports directory, and the names it remembers from sysfs must not
  // leak into that table.
  roots.ports_env = ports.string();
  EXPECT_EQ(Pairs(names.Table(roots)), (std::vector<P>{{"COM1", "/dev/pts/7"}}));
  fs::remove(ports / "COM1");
  tree.Link("ports/COM1", "/dev/pts/9");
  EXPECT_EQ(Pairs(names.Table(roots)), (std::vector<P>{{"COM1", "/dev/pts/9"}}));
}

// What a port added by hand may name: told from stat alone, links followed.
TEST(PortTable, SerialDeviceTellsLinesFromOtherPaths) {
  TempTree tree;
  // A pseudo-terminal gives a real terminal device to stat, so the test needs no serial hardware.
  test_support::PtyPair pty;
  tree.Write("disk", "");
  tree.Dir("folder");
  tree.Link("line", pty.slave());
  tree.Link("dangling", (tree.root / "missing").string());
  const struct {
    std::string path;
    bool serial;
  } cases[] = {
      {pty.slave(), true},
      {(tree.root / "line").string(), true},
      {"/dev/null", false},
      {"/dev/ptmx", false},
      {"/dev/tty", false},
      {(tree.root / "disk").string(), false},
      {(tree.root / "folder").string(), false},
      {(tree.root / "dangling").string(), false},
      {"rfc2217://bench-host:7000", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSerialDevice(c.path), c.serial) << c.path;
  // The link and its target share one key, so a device added through either path can be recognised
  // as the same.
  EXPECT_EQ(DeviceKey((tree.root / "line").string()), DeviceKey(pty.slave()));
}

TEST(PortTable, ResolveAndOpenThroughTheEnvironment) {
  TempTree tree;
  fs::path ports = tree.Dir("ports");
  tree.Write("disk", "");
  // The target is an ordinary file, so the disk file type seen after opening COM10 proves that the
  // name was resolved to its target.
  tree.Link("ports/COM10", (tree.root / "disk").string());
  tree.Link("ports/COM11", "rfc2217://bench-host:7000");
  test_support::EnvGuard guard("QUILLARY_PORTS", ports.string());
  EXPECT_EQ(ResolvePortName("COM10"), (tree.root / "disk").string());
  EXPECT_EQ(ResolvePortName("COM11"), "rfc2217://bench-host:7000");
  EXPECT_EQ(ResolvePortName("COM1"), "");
  // An absolute path passes through untouched without being in the table, whereas a bare ttyS0 is
  // neither a path nor a COM name and resolves to nothing.
  EXPECT_EQ(ResolvePortName("/dev/ttyS9"), "/dev/ttyS9");
  EXPECT_EQ(ResolvePortName("ttyS0"), "");
  HANDLE h = commtest::OpenPort("COM10");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
  CloseHandle(h);
  EXPECT_EQ(commtest::OpenPort("COM1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A driver's name with more digits than any integer holds once threw out of
// the table read; it sorts after the short ones instead.
TEST(PortTable, ALongRunOfDigitsInADevicesName) {
  TempTree tree;
  // Thirty digits, where the largest unsigned 64-bit number has twenty.
  const std::string long_name = "ttyUSB" + std::string(30, '7');
  tree.Dir("sys/" + long_name);
  tree.Dir("sys/ttyUSB2");
  PortRoots roots{std::nullopt, (tree.root / "user").string(), (tree.root / "sys").string(),
                  "/dev"};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(BuildPortTable(roots)),
            (std::vector<P>{{"COM1", "/dev/ttyUSB2"}, {"COM2", "/dev/" + long_name}}));
}

}  // namespace
}  // namespace platform::detail
