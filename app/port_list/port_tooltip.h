// What the port list shows when the pointer rests on an entry.
#pragma once

#include <string>

// The device, then on a line of its own what sysfs knows about it (an
// adapter's make and serial number, or a UART's driver) when it knows any.
std::string PortTooltipText(const std::string& device);
