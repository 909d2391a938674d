#include "platform/ports/port_description.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

// A sysfs tree in a temporary directory, shaped like the kernel's: class
// links into devices/, a tty's "device" link to its parent, driver and
// subsystem links into bus/.
class FakeSysfs {
 public:
  FakeSysfs() {
    char tmpl[] = "/tmp/quillary-sysfs-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~FakeSysfs() { fs::remove_all(root_); }
  std::string Root() const { return root_.string(); }

  void Attribute(const std::string& dir, const std::string& name, const std::string& value) {
    fs::create_directories(root_ / dir);
    std::ofstream(root_ / dir / name) << value << "\n";
  }
  // A tty under `parent`, listed in class/tty; without a parent it has no
  // "device" link, as the virtual consoles.
  void Tty(const std::string& name, const std::string& parent) {
    const fs::path dir =
        (parent.empty() ? fs::path("devices/virtual") : fs::path(parent)) / "tty" / name;
    fs::create_directories(root_ / dir);
    if (!parent.empty())
      fs::create_symlink(fs::relative(root_ / parent, root_ / dir), root_ / dir / "device");
    fs::create_directories(root_ / "class/tty");
    fs::create_symlink(fs::relative(root_ / dir, root_ / "class/tty"), root_ / "class/tty" / name);
  }
  void Bound(const std::string& dir, const std::string& bus, const std::string& driver) {
    fs::create_directories(root_ / dir);
    fs::create_directories(root_ / "bus" / bus / "drivers" / driver);
    fs::create_symlink(fs::relative(root_ / "bus" / bus / "drivers" / driver, root_ / dir),
                       root_ / dir / "driver");
    fs::create_symlink(fs::relative(root_ / "bus" / bus, root_ / dir), root_ / dir / "subsystem");
  }

 private:
  fs::path root_;
};

const char kHub[] = "devices/pci0000:00/0000:00:14.0/usb1";

void UsbDevice(FakeSysfs& sys, const std::string& dir, const std::string& vendor,
               const std::string& product_id) {
  sys.Attribute(dir, "idVendor", vendor);
  sys.Attribute(dir, "idProduct", product_id);
  sys.Bound(dir, "usb", "usb");
}

TEST(PortDescription, TellsAdaptersApartFromSysfsAlone) {
  FakeSysfs sys;
  const std::string hub = kHub;
  // usb-serial: tty -> port device -> interface -> USB device.
  UsbDevice(sys, hub + "/1-2", "0403", "6001");
  sys.Attribute(hub + "/1-2", "manufacturer", "FTDI");
  sys.Attribute(hub + "/1-2", "product", "FT232R USB UART");
  sys.Attribute(hub + "/1-2", "serial", "A50285BI");
  sys.Bound(hub + "/1-2/1-2:1.0", "usb", "ftdi_sio");
  sys.Bound(hub + "/1-2/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
  sys.Tty("ttyUSB0", hub + "/1-2/1-2:1.0/ttyUSB0");
  // cdc-acm: tty -> interface -> USB device, with untidy strings.
  UsbDevice(sys, hub + "/1-3", "2341", "0043");
  sys.Attribute(hub + "/1-3", "manufacturer", "Arduino\t(www.arduino.cc) ");
  sys.Attribute(hub + "/1-3", "product", std::string(200, 'x'));
  sys.Bound(hub + "/1-3/1-3:1.0", "usb", "cdc_acm");
  sys.Tty("ttyACM0", hub + "/1-3/1-3:1.0");
  // No strings in the descriptors.
  UsbDevice(sys, hub + "/1-4", "1a86", "7523");
  sys.Bound(hub + "/1-4/1-4:1.0/ttyUSB1", "usb-serial", "ch341-uart");
  sys.Tty("ttyUSB1", hub + "/1-4/1-4:1.0/ttyUSB1");
  // A PC UART behind the generic serial-base port and controller.
  sys.Bound("devices/pnp0/00:01", "pnp", "serial");
  sys.Bound("devices/pnp0/00:01/00:01:0", "serial-base", "ctrl");
  sys.Bound("devices/pnp0/00:01/00:01:0/00:01:0.0", "serial-base", "port");
  sys.Tty("ttyS0", "devices/pnp0/00:01/00:01:0/00:01:0.0");
  // A board's UART, bound directly.
  sys.Bound("devices/platform/fe201000.serial", "amba", "uart-pl011");
  sys.Tty("ttyAMA0", "devices/platform/fe201000.serial");
  sys.Tty("tty1", "");
  sys.Tty("ttyS9", "devices/platform/serial8250");  // nothing bound

  const struct {
    const char* device;
    std::string expected;
  } cases[] = {
      {"/dev/ttyUSB0", "FTDI FT232R USB UART, serial A50285BI"},
      {"/dev/ttyACM0", "Arduino (www.arduino.cc) " + std::string(64, 'x')},
      {"/dev/ttyUSB1", "USB 1a86:7523"},
      {"/dev/ttyS0", "driver serial"},
      {"/dev/ttyAMA0", "driver uart-pl011"},
      {"/dev/tty1", ""},
      {"/dev/ttyS9", ""},
      {"/dev/ttyUSB7", ""},            // not in sysfs
      {"/dev/pts/3", ""},              // ptys are not listed there
      {"/tmp/elsewhere/ttyUSB0", ""},  // a name alone is not the device
      {"rfc2217://lab-pi:7000", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PortDescription(c.device, sys.Root()), c.expected) << c.device;
}

TEST(PortDescription, NoSysfsIsNoDescription) {
  EXPECT_EQ(PortDescription("/dev/ttyUSB0", "/nonexistent-sysfs"), "");
}

}  // namespace
}  // namespace platform::detail
