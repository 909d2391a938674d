/*
 * Puts the description below the device, or leaves the device alone without one.
 */
#include "app/port_list/port_tooltip.h"

#include "platform/ports/port_description.h"

std::string PortTooltipText(const std::string& device) {
  const std::string description = platform::PortDescription(device);
  return description.empty() ? device : device + "\n" + description;
}
