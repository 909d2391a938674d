/*
 * Joins the path with the numbers of the node that stat reaches through links.
 */
#include "app/port_list/port_fingerprint.h"

#include <sys/stat.h>

#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"

std::string PortFingerprint(const std::string& device) {
  // No node to stat: the text stands for itself.
  if (device.empty() || platform::HasUrlScheme(device)) return device;
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return device + " absent";
  return device + " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_rdev);
}
