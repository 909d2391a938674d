// What sysfs knows about a port's device, to tell adapters apart: for a USB
// adapter its manufacturer, product and serial number, for others the
// driver. Read from sysfs alone; the device is never opened.
#pragma once

#include <string>

namespace platform {

// "FTDI FT232R USB UART, serial A50285BI", "driver serial"; empty for a
// URL, a pty or a device sysfs does not list.
std::string PortDescription(const std::string& device);

namespace detail {

// The same with sysfs mounted at `sysfs_root` (normally "/sys").
std::string PortDescription(const std::string& device, const std::string& sysfs_root);

}  // namespace detail

}  // namespace platform
