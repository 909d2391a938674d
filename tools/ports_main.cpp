// Prints the ports the console tries (COM1 to COM32, through the port table):
// each name, the device it stands for, and whether it opens right now, and
// if not, why. It opens each as the console does (CreateFileW, then a comm
// handle that takes SetupComm), so what it reports is what the window sees.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm/comm.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"
#include "platform/win/errors.h"
#include "platform/win/printable.h"
#include "platform/win/sync.h"
#include "platform/win/system_error.h"

namespace {

using namespace platform;

constexpr unsigned kLastName = 32;  // the console tries COM1 to COM32

struct Verdict {
  std::string text;
  bool denied = false;
};

std::u16string Widen(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

std::string CommandOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : Printable(name);  // a process names itself
}

std::string WithText(const std::string& reason, int err) {
  return err ? reason + " (" + LastSystemErrorText() + ")" : reason;
}

std::string Busy(int err) {
  std::string text = WithText("busy", err);
  std::vector<pid_t> holders = GetLastErrorHolders();
  for (std::size_t i = 0; i < holders.size(); ++i) {
    text += i == 0 ? ": held by " : ", ";
    text += "pid " + std::to_string(holders[i]) + " (" + CommandOf(holders[i]) + ")";
  }
  if (geteuid() != 0) text += "; as an ordinary user you see only your own processes";
  return text;
}

// Why the last open failed, from the system's error kept beside the code.
Verdict Refused() {
  const DWORD code = GetLastError();
  const int err = GetLastSystemError();
  switch (err) {
    case EACCES:
    case EPERM:
      return {WithText("permission denied", err), true};
    case EBUSY:
      return {Busy(err)};
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return {WithText("missing", err)};
    case ENOTTY:
    case EISDIR:
      return {WithText("not a serial device", err)};
  }
  if (code == ERROR_FILE_NOT_FOUND) return {"missing"};
  std::string text = "fails (error " + std::to_string(code);
  if (err) text += ", errno " + std::to_string(err) + ": " + SystemErrorText(err);
  return {text + ")"};
}

Verdict Opens(const std::string& com_name) {
  std::u16string wide = Widen(com_name);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, 0);
  if (h == INVALID_HANDLE_VALUE) return Refused();
  Verdict verdict{"opens"};
  if (GetFileType(h) != FILE_TYPE_CHAR)
    verdict = {"not a serial device (no character device)"};
  else if (!SetupComm(h, 4096, 4096))
    verdict = {WithText("not a serial device", GetLastSystemError())};
  CloseHandle(h);
  return verdict;
}

constexpr const char* kUsage =
    "usage: quillary-ports [--help]\n"
    "  Lists the names the console tries (COM1 to COM32, through the port\n"
    "  table, QUILLARY_PORTS when set), the device each stands for, and\n"
    "  whether it opens now; if not, why. Opening a real line raises DTR.\n";

bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The group to join for a device we were refused: only when its group may
// read and write it and we are not in that group already; joining cannot
// help with a device that is root's alone.
std::optional<gid_t> GroupThatWouldHelp(const std::string& device) {
  struct stat st {};
  if (HasUrlScheme(device) || stat(device.c_str(), &st) != 0) return std::nullopt;
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || InGroup(st.st_gid))
    return std::nullopt;
  return st.st_gid;
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry && entry->gr_name ? entry->gr_name : std::to_string(gid);
}

int ListPorts() {
  bool listed = false;
  std::map<gid_t, std::vector<std::string>> joinable;  // group -> the names it would open
  for (const auto& entry : PortTable()) {
    const unsigned n = detail::ComNumber(entry.com_name);
    if (n < 1 || n > kLastName) continue;
    Verdict verdict = Opens(entry.com_name);
    if (verdict.denied)
      if (std::optional<gid_t> gid = GroupThatWouldHelp(entry.device))
        joinable[*gid].push_back(entry.com_name);
    listed = true;
    std::printf("%-6s %-28s %s\n", entry.com_name.c_str(), Printable(entry.device).c_str(),
                verdict.text.c_str());
  }
  if (!listed) std::printf("no ports\n");
  for (const auto& [gid, names] : joinable) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    const std::string group = Printable(GroupName(gid));
    std::printf(
        "The group %s may open %s; to join it:\n"
        "  sudo usermod -aG %s $USER   (then log out and in again)\n",
        group.c_str(), list.c_str(), group.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "quillary-ports: unknown argument: %s\n%s", Printable(argv[i]).c_str(),
                 kUsage);
    return 2;
  }
  return ListPorts();
}
