// Prints the port table: each COM name, the device it stands for, and
// whether it opens right now.
#include <cstdio>
#include <string>

#include "platform/comm.h"
#include "platform/errors.h"
#include "platform/port_table.h"
#include "platform/sync.h"

namespace {

std::u16string Widen(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

std::string Opens(const std::string& com_name) {
  using namespace platform;
  std::u16string wide = Widen(com_name);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, 0);
  if (h == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED:
        return "busy or not permitted";
      case ERROR_FILE_NOT_FOUND:
        return "missing";
      default:
        return "fails (error " + std::to_string(GetLastError()) + ")";
    }
  }
  bool is_char = GetFileType(h) == FILE_TYPE_CHAR;
  CloseHandle(h);
  return is_char ? "opens" : "opens, but is not a character device";
}

}  // namespace

int main() {
  auto table = platform::PortTable();
  if (table.empty()) std::printf("no ports\n");
  for (const auto& entry : table) {
    std::printf("%-6s %-28s %s\n", entry.com_name.c_str(), entry.device.c_str(),
                Opens(entry.com_name).c_str());
  }
  return 0;
}
