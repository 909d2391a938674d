/*
 * Builds the table of COM numbers and devices afresh on each read, and remembers the names already
 * handed out. PortTable takes the roots from the environment and passes them to one process-wide
 * PortNames, which merges its remembered names with the user's directory and the sysfs listing
 * through BuildPortTable. When QUILLARY_PORTS is set, that directory replaces all three sources
 * and nothing is remembered. ResolvePortName reads the whole table for a COM name, so a lookup can
 * itself fix new names.
 */
#include "platform/ports/port_table.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ports/detail/device_kind.h"
#include "platform/ports/port_names.h"

namespace platform {

namespace detail {

namespace fs = std::filesystem;

namespace {

// Opening the directory proves both that it is one and that it may be listed. An empty path fails
// here, which is how a missing user directory gets skipped.
bool ReadableDirectory(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  closedir(d);
  return true;
}

// /dev/null, /dev/ptmx and the like may be linked, but are never ports.
bool NeverAPort(const std::string& device) {
  // A device that cannot be statted is not ruled out, so a link to an unplugged adapter keeps its
  // entry.
  struct stat st {};
  return !HasUrlScheme(device) && stat(device.c_str(), &st) == 0 &&
         KindOf(st) == DeviceKind::kNotAPort;
}

// COMn entries of a ports directory, keyed by n; a link stands for its
// target, a URL as it is written.
std::map<unsigned, std::string> ComEntries(const std::string& dir) {
  std::map<unsigned, std::string> entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    unsigned n = ComNumber(entry.path().filename().string());
    if (n == 0) continue;
    std::string device = entry.path().string();
    if (entry.is_symlink(ec)) {
      // Only one link is followed, and a relative target counts from the ports directory, not the
      // working directory: "../dev/ttyS1" in "/a/ports" becomes "/a/dev/ttyS1".
      fs::path target = fs::read_symlink(entry.path(), ec);
      if (ec) continue;
      // Tested before any path handling, since normalising would fold the "//" of a URL into one
      // slash.
      if (HasUrlScheme(target.string()))
        device = target.string();
      else
        device =
            (target.is_absolute() ? target : fs::path(dir) / target).lexically_normal().string();
    }
    if (!NeverAPort(device)) entries.emplace(n, device);
  }
  return entries;
}

std::string ReadTrimmed(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

bool IsSerialTty(const fs::path& entry) {
  std::string name = entry.filename().string();
  if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) return true;
  std::error_code ec;
  // ttyS placeholders have a driver too; only a known UART type counts.
  if (name.starts_with("ttyS")) {
    // A missing or unreadable type file reads as empty and so rules the line out, just as "0"
    // does.
    std::string type = ReadTrimmed(entry / "type");
    return !type.empty() && type != "0";
  }
  return fs::exists(entry / "device" / "driver", ec);
}

// The lines the kernel writes its console to ("tty0 ttyS0"): setting one raw
// would garble the console, and a login may be running on it.
std::set<std::string> ConsoleLines(const std::string& sysfs_tty) {
  // When the file is missing the set is empty and no line is held back.
  std::ifstream in(fs::path(sysfs_tty) / "console" / "active");
  std::set<std::string> lines;
  for (std::string name; in >> name;) lines.insert(name);
  return lines;
}

std::vector<std::string> SysfsSerialNames(const std::string& sysfs_tty) {
  std::vector<std::string> names;
  const std::set<std::string> consoles = ConsoleLines(sysfs_tty);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfs_tty, ec)) {
    const std::string name = entry.path().filename().string();
    if (!consoles.count(name) && IsSerialTty(entry.path())) names.push_back(name);
  }
  // Directory order is arbitrary, and BuildPortTable gives out free numbers in this order, so
  // sorting makes the numbering repeatable.
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

std::vector<PortEntry> ToEntries(const std::map<unsigned, std::string>& table) {
  std::vector<PortEntry> out;
  for (const auto& [n, device] : table) out.push_back({"COM" + std::to_string(n), device});
  return out;
}

}  // namespace

PortRoots DefaultPortRoots() {
  PortRoots roots;
  // A variable set to nothing still counts as set and leads to an empty table, whereas an empty
  // XDG_CONFIG_HOME or HOME is passed over.
  if (const char* env = std::getenv("QUILLARY_PORTS")) roots.ports_env = env;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  }
  if (!config.empty()) roots.user_dir = config + "/quillary/ports";
  roots.sysfs_tty = "/sys/class/tty";
  roots.dev = "/dev";
  return roots;
}

std::vector<PortEntry> BuildPortTable(const PortRoots& roots,
                                      const std::map<unsigned, std::string>& given) {
  if (roots.ports_env) {
    if (!ReadableDirectory(*roots.ports_env)) return {};
    return ToEntries(ComEntries(*roots.ports_env));
  }
  // Precedence follows the order of filling: remembered names first, then the user's links, then
  // sysfs devices on the numbers left.
  std::map<unsigned, std::string> table = given;
  std::set<std::string> named;
  for (const auto& [n, device] : table) named.insert(DeviceKey(device));
  auto add = [&](unsigned n, const std::string& device) {
    // Devices are compared by key, so a link and its target count as one. A refused device uses up
    // no number.
    if (!named.insert(DeviceKey(device)).second) return;  // it has its name already
    table.emplace(n, device);
  };
  if (ReadableDirectory(roots.user_dir)) {
    // A taken number must be skipped before add runs: add would mark the device as named although
    // emplace stored nothing, and the sysfs pass would then leave it without a name.
    for (const auto& [n, device] : ComEntries(roots.user_dir))
      if (!table.count(n)) add(n, device);
  }
  // With COM1 remembered for ttyUSB0 and COM5 linked to ttyS0, a listing of ttyS0, ttyS1 and
  // ttyUSB0 adds only ttyS1, as COM2.
  unsigned next = 1;
  for (const std::string& name : SysfsSerialNames(roots.sysfs_tty)) {
    while (table.count(next)) ++next;
    add(next, (fs::path(roots.dev) / name).string());
  }
  return ToEntries(table);
}

std::vector<PortEntry> PortNames::Table(const PortRoots& roots) {
  // Held across both building and recording, so two threads cannot give one number to different
  // devices.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PortEntry> table = BuildPortTable(roots, given_);
  if (!roots.ports_env) {
    // emplace leaves existing names alone, and nothing is erased: an unplugged device keeps its
    // number, and a newcomer gets another.
    for (const PortEntry& e : table) given_.emplace(ComNumber(e.com_name), e.device);
  }
  return table;
}

}  // namespace detail

namespace {

// Once per value, however often the table is read.
void WarnUnreadable(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> lock(mutex);
  if (!warned.insert(dir).second) return;
  std::fprintf(stderr, "quillary: QUILLARY_PORTS=\"%s\" is not a readable directory: no ports\n",
               dir.c_str());
}

}  // namespace

// stat follows links, so a link is judged by its target; a path that does not exist is not a
// serial device.
bool IsSerialDevice(const std::string& path) {
  struct stat st {};
  if (HasUrlScheme(path) || stat(path.c_str(), &st) != 0) return false;
  const detail::DeviceKind kind = detail::KindOf(st);
  return kind == detail::DeviceKind::kSerial || kind == detail::DeviceKind::kPtySlave;
}

std::vector<PortEntry> PortTable() {
  // One instance for the whole process; separate ones could hand out conflicting names.
  static detail::PortNames names;
  detail::PortRoots roots = detail::DefaultPortRoots();
  if (roots.ports_env && !detail::ReadableDirectory(*roots.ports_env))
    WarnUnreadable(*roots.ports_env);
  return names.Table(roots);
}

std::string PortsDirectory() {
  detail::PortRoots roots = detail::DefaultPortRoots();
  return roots.ports_env ? *roots.ports_env : roots.user_dir;
}

std::string UserPortsDirectory() {
  detail::PortRoots roots = detail::DefaultPortRoots();
  return roots.ports_env ? std::string() : roots.user_dir;
}

std::string ResolvePortName(const std::string& name) {
  // An absolute path is returned without checking that it exists. Other names must be well-formed
  // COM names, so "ttyS0" resolves to nothing.
  if (!name.empty() && name[0] == '/') return name;
  if (detail::ComNumber(name) == 0) return {};
  for (const PortEntry& entry : PortTable()) {
    if (entry.com_name == name) return entry.device;
  }
  return {};
}

}  // namespace platform
