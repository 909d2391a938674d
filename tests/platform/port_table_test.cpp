/*
 * Builds small directory trees under /tmp and checks the table of COM names and device paths that
 * BuildPortTable makes from them. PortRoots points the builder at the tree, so the expected tables
 * do not depend on the machine's own ports. The last test goes through an environment variable
 * instead, resolving and opening ports by name.
 */
#include "platform/port_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comm_test_util.h"

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

struct TempTree {
  fs::path root;
  TempTree() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/quillary-ports-XXXXXX";
    root = mkdtemp(tmpl);
  }
  // Removes the links themselves, not what they point to.
  ~TempTree() { fs::remove_all(root); }
  fs::path Dir(const std::string& rel) {
    fs::create_directories(root / rel);
    return root / rel;
  }
  // The target is stored as given and need not exist; a relative one counts from the link's
  // directory.
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories((root / rel).parent_path());
    fs::create_symlink(target, root / rel);
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
};

std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<PortEntry>& table) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : table) out.emplace_back(e.com_name, e.device);
  return out;
}

// COM2 is a plain file and maps to its own path; ../dev/ttyX resolves against ports. COM0, COMX
// and notes are dropped, and so is ttyUSB0 from sysfs. Order is by number, so COM10 follows COM3.
TEST(PortTable, PortsDirectoryIsTheWholeTable) {
  TempTree tree;
  fs::path ports = tree.Dir("ports");
  tree.Link("ports/COM3", "/dev/null");
  tree.Link("ports/COM10", "../dev/ttyX");
  tree.Write("ports/COM2", "");
  tree.Link("ports/COM0", "/dev/null");
  tree.Link("ports/COMX", "/dev/null");
  tree.Link("ports/notes", "/dev/null");
  tree.Write("sys/ttyUSB0/dev", "188:0");
  PortRoots roots{ports.string(), "", (tree.root / "sys").string(), "/dev"};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(BuildPortTable(roots)),
            (std::vector<P>{{"COM2", (ports / "COM2").string()},
                            {"COM3", "/dev/null"},
                            {"COM10", (tree.root / "dev/ttyX").string()}}));
}

// The links claim COM1 and COM3. ttyUSB0 already has COM1 and is not listed again, so ttyACM1,
// ttyAMA0, ttyS0 and ttyS10 take 2, 4, 5 and 6.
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
  tree.Link("sys/ttyAMA0/device/driver", (tree.root / "drivers/ama").string());
  tree.Dir("sys/tty0");
  tree.Dir("sys/console");
  PortRoots roots{"", (tree.root / "user").string(), (tree.root / "sys").string(), "/dev"};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(BuildPortTable(roots)), (std::vector<P>{{"COM1", "/dev/ttyUSB0"},
                                                          {"COM2", "/dev/ttyACM1"},
                                                          {"COM3", "/dev/special"},
                                                          {"COM4", "/dev/ttyAMA0"},
                                                          {"COM5", "/dev/ttyS0"},
                                                          {"COM6", "/dev/ttyS10"}}));
  // A ports directory that does not exist is no table at all.
  roots.ports_env = (tree.root / "missing").string();
  EXPECT_EQ(BuildPortTable(roots).size(), 6u);
}

TEST(PortTable, NamesAndOrder) {
  struct {
    const char* name;
    unsigned n;
  } names[] = {{"COM1", 1}, {"COM10", 10}, {"COM0", 0},  {"COM01", 0}, {"COM", 0},
               {"com1", 0}, {"COM1a", 0},  {"XCOM1", 0}, {"COM-1", 0}};
  // 0 means no valid name, so COM0 itself cannot be a port.
  for (const auto& c : names) EXPECT_EQ(ComNumber(c.name), c.n) << c.name;
  // Digit runs compare as numbers; plain string order would put ttyS10 first.
  EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
  EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
  EXPECT_TRUE(NaturalLess("ttyACM0", "ttyS0"));
  EXPECT_TRUE(NaturalLess("ttyS", "ttyS0"));
  EXPECT_FALSE(NaturalLess("ttyS0", "ttyS0"));
}

TEST(PortTable, ResolveAndOpenThroughTheEnvironment) {
  TempTree tree;
  fs::path ports = tree.Dir("ports");
  tree.Write("disk", "");
  tree.Link("ports/COM10", (tree.root / "disk").string());
  setenv("QUILLARY_PORTS", ports.c_str(), 1);
  EXPECT_EQ(ResolvePortName("COM10"), (tree.root / "disk").string());
  EXPECT_EQ(ResolvePortName("COM1"), "");
  EXPECT_EQ(ResolvePortName("/dev/ttyS9"), "/dev/ttyS9");
  // Only the full path passes through unchanged; a bare device name gives an empty string.
  EXPECT_EQ(ResolvePortName("ttyS0"), "");
  HANDLE h = commtest::Open("COM10");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
  CloseHandle(h);
  EXPECT_EQ(commtest::Open("COM1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The variable is process-wide and names a tree that goes when this test returns.
  unsetenv("QUILLARY_PORTS");
}

}  // namespace
}  // namespace platform::detail
