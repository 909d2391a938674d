/*
 * Builds the table that maps COM names to device paths. A ports directory named by the
 * environment, if it exists, is the whole table; otherwise the user's own entries come first and
 * serial devices found in sysfs fill the free numbers in natural order. PortTable rebuilds
 * everything on each call, so a device plugged in shows up at the next call, and automatically
 * given numbers can shift. ResolvePortName looks names up in such a fresh table.
 */
#include "platform/port_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace platform {

namespace detail {

namespace fs = std::filesystem;

namespace {

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// COMn entries of a ports directory, keyed by n; a link stands for its target.
std::map<unsigned, std::string> ComEntries(const std::string& dir) {
  std::map<unsigned, std::string> entries;
  std::error_code ec;
  // A directory that cannot be opened sets ec and yields no entries, so the result is simply
  // empty.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    unsigned n = ComNumber(entry.path().filename().string());
    if (n == 0) continue;
    std::string device = entry.path().string();
    if (entry.is_symlink(ec)) {
      fs::path target = fs::read_symlink(entry.path(), ec);
      if (ec) continue;
      // A relative target counts from the link's directory, and normalising removes the dots so
      // that BuildPortTable can compare paths as text: ../dev/ttyS0 in /ports becomes /dev/ttyS0.
      device = (target.is_absolute() ? target : fs::path(dir) / target).lexically_normal().string();
    }
    entries.emplace(n, device);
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

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

bool IsSerialTty(const fs::path& entry) {
  std::string name = entry.filename().string();
  if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) return true;
  std::error_code ec;
  // ttyS placeholders have a driver too; only a known UART type counts.
  if (StartsWith(name, "ttyS")) {
    // A missing file reads as empty and so counts as no UART.
    std::string type = ReadTrimmed(entry / "type");
    return !type.empty() && type != "0";
  }
  return fs::exists(entry / "device" / "driver", ec);
}

std::vector<std::string> SysfsSerialNames(const std::string& sysfs_tty) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfs_tty, ec)) {
    if (IsSerialTty(entry.path())) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

std::vector<PortEntry> ToEntries(const std::map<unsigned, std::string>& table) {
  std::vector<PortEntry> out;
  for (const auto& [n, device] : table) out.push_back({"COM" + std::to_string(n), device});
  return out;
}

}  // namespace

// Returns 0 for whatever is not a COM name, and a leading zero is refused, so 0 is never a port
// number. COM16777215 is the highest accepted; the test inside the loop stops n long before it
// could overflow.
unsigned ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 12 || !StartsWith(name, "COM") || name[3] == '0') return 0;
  unsigned long n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
    if (n > 0xFFFFFFu) return 0;
  }
  return static_cast<unsigned>(n);
}

// Compares runs of digits as numbers and other characters one by one, so ttyS2 sorts before
// ttyS10. When one string is a prefix of the other, the shorter comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool da = std::isdigit(static_cast<unsigned char>(a[i]));
    bool db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      unsigned long long na = std::stoull(a.substr(i, ei - i));
      unsigned long long nb = std::stoull(b.substr(j, ej - j));
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

PortRoots DefaultPortRoots() {
  PortRoots roots;
  if (const char* env = std::getenv("QUILLARY_PORTS")) roots.ports_env = env;
  std::string config;
  // An empty variable counts as unset. With neither one usable, user_dir stays empty and
  // IsDirectory turns it down.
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

std::vector<PortEntry> BuildPortTable(const PortRoots& roots) {
  if (IsDirectory(roots.ports_env)) return ToEntries(ComEntries(roots.ports_env));
  std::map<unsigned, std::string> table;
  if (IsDirectory(roots.user_dir)) table = ComEntries(roots.user_dir);
  std::set<std::string> linked;
  for (const auto& [n, device] : table) linked.insert(device);
  // With COM2 already linked to /dev/ttyUSB1, for example, ttyUSB0 takes COM1, ttyUSB1 is skipped
  // and ttyUSB2 takes COM3.
  unsigned next = 1;
  for (const std::string& name : SysfsSerialNames(roots.sysfs_tty)) {
    std::string device = (fs::path(roots.dev) / name).string();
    if (linked.count(device)) continue;  // the user already gave it a name
    while (table.count(next)) ++next;
    table.emplace(next, device);
  }
  return ToEntries(table);
}

}  // namespace detail

std::vector<PortEntry> PortTable() {
  return detail::BuildPortTable(detail::DefaultPortRoots());
}

std::string ResolvePortName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  // Turns other names away before the directories are read at all.
  if (detail::ComNumber(name) == 0) return {};
  for (const PortEntry& entry : PortTable()) {
    if (entry.com_name == name) return entry.device;
  }
  return {};
}

}  // namespace platform
