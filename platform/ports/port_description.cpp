#include "platform/ports/port_description.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/ports/port_names.h"

namespace platform {

namespace detail {

namespace {

namespace fs = std::filesystem;

// Descriptor strings come from the device's firmware: kept short and
// printable.
constexpr std::size_t kMaxText = 64;

std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string raw;
  std::getline(in, raw);
  std::string text;
  for (char c : raw) {
    if (text.size() >= kMaxText) break;
    const auto u = static_cast<unsigned char>(c);
    text += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

std::string LinkName(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

std::string UsbDescription(const fs::path& usb_device) {
  std::string text =
      Join(ReadAttribute(usb_device / "manufacturer"), ReadAttribute(usb_device / "product"));
  if (text.empty()) {
    text = "USB " + ReadAttribute(usb_device / "idVendor") + ":" +
           ReadAttribute(usb_device / "idProduct");
  }
  const std::string serial = ReadAttribute(usb_device / "serial");
  if (!serial.empty()) text += ", serial " + serial;
  return text;
}

// The tty's name when the device is a node of /dev, as sysfs names it.
std::string TtyName(const std::string& device) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(device, ec);
  if (ec || resolved.parent_path() != "/dev") return {};
  return resolved.filename().string();
}

}  // namespace

std::string PortDescription(const std::string& device, const std::string& sysfs_root) {
  if (device.empty() || HasUrlScheme(device)) return {};
  const std::string name = TtyName(device);
  if (name.empty()) return {};
  std::error_code ec;
  const fs::path root = fs::canonical(sysfs_root, ec);
  if (ec) return {};
  fs::path dir = fs::canonical(fs::path(sysfs_root) / "class" / "tty" / name / "device", ec);
  if (ec || dir.string().rfind(root.string() + "/", 0) != 0) return {};
  // Up the chain of parents: a USB device anywhere above wins; else the
  // first real driver (newer kernels put a generic serial-base port and
  // controller between the tty and its UART).
  std::string driver;
  for (int depth = 0; depth < 32 && dir != root && dir.has_relative_path(); ++depth) {
    if (fs::exists(dir / "idVendor", ec)) return UsbDescription(dir);
    if (driver.empty() && LinkName(dir / "subsystem") != "serial-base")
      driver = LinkName(dir / "driver");
    dir = dir.parent_path();
  }
  return driver.empty() ? std::string() : "driver " + driver;
}

}  // namespace detail

std::string PortDescription(const std::string& device) {
  return detail::PortDescription(device, "/sys");
}

}  // namespace platform
