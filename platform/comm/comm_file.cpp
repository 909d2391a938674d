/*
 * Turns a port name into a registered handle whose object pairs a device with its overlapped
 * engine, and tears the pair down on close. Installed test hooks are asked first, then network
 * URLs are tried, then the port table, whose answer is a URL or a tty path. Closing takes effect
 * once, engine before device.
 */
#include "platform/comm/detail/comm_file.h"

#include "platform/net/detail/net_open.h"
#include "platform/net/detail/net_url.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"
#include "platform/tty/detail/tty_device.h"
#include "platform/win/detail/test_hooks.h"

namespace platform::detail {

// The engine is built on *device_, so device_ must stay declared before engine_ in the class.
CommFile::CommFile(std::unique_ptr<Device> device)
    : device_(std::move(device)), engine_(*device_) {}

CommFile::~CommFile() {
  OnClose();
}

void CommFile::OnClose() {
  // The destructor calls this again after an explicit close; the exchange lets only the first call
  // through.
  if (closed_.exchange(true)) return;
  device_->Record("CloseHandle", 0);
  // The engine thread polls the device, so it has to stop before the device closes.
  engine_.Shutdown();
  device_->Close();
}

namespace {

std::unique_ptr<Device> OpenDevice(std::string name, DWORD* error, std::string* resolved) {
  const std::string win_prefix = "\\\\.\\";
  // Strips the Windows device prefix: \\.\COM10 becomes COM10.
  if (name.rfind(win_prefix, 0) == 0) name.erase(0, win_prefix.size());
  if (const TestHooks* hooks = InstalledTestHooks()) {
    std::unique_ptr<Device> device;
    if (hooks->open_device(name, &device, error)) return device;
  }
  if (HasUrlScheme(name)) return OpenNetDevice(name, error);
  std::string path = ResolvePortName(name);
  if (resolved) *resolved = path;
  if (path.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (HasUrlScheme(path)) return OpenNetDevice(path, error);
  return TtyDevice::Open(path, error);
}

}  // namespace

HANDLE OpenCommFile(const std::string& name, DWORD* error, std::string* path) {
  std::unique_ptr<Device> device = OpenDevice(name, error, path);
  if (!device) return 0;
  return RegisterHandle(std::make_shared<CommFile>(std::move(device)));
}

}  // namespace platform::detail
