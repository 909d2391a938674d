// Prints the ports the console tries (COM1 to COM32, through the port table):
// each name, the device it stands for, and whether it opens right now, and
// if not, why. It opens each as the console does (CreateFileW, then a comm
// handle that takes SetupComm), so what it reports is what the window sees.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/comm/comm.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"
#include "platform/win/errors.h"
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
  return name.empty() ? "?" : name;
}

std::string WithText(const std::string& reason, int err) {
  return err ? reason + " (" + SystemErrorText(err) + ")" : reason;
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

}  // namespace

int main() {
  bool listed = false, denied = false;
  for (const auto& entry : PortTable()) {
    const unsigned n = detail::ComNumber(entry.com_name);
    if (n < 1 || n > kLastName) continue;
    Verdict verdict = Opens(entry.com_name);
    denied = denied || verdict.denied;
    listed = true;
    std::printf("%-6s %-28s %s\n", entry.com_name.c_str(), entry.device.c_str(),
                verdict.text.c_str());
  }
  if (!listed) std::printf("no ports\n");
  if (denied)
    std::printf(
        "Serial devices belong to the group dialout; to open them, join it:\n"
        "  sudo usermod -aG dialout $USER   (then log out and in again)\n");
  return 0;
}
