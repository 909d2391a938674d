#include "platform/claim/port_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/claim/detail/port_holders.h"
#include "platform/claim/detail/uucp_lock.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"

namespace platform {

PortCheck CheckPort(const std::string& device) {
  if (HasUrlScheme(device)) return PortCheck::kListable;
  if (!IsSerialDevice(device)) return PortCheck::kNoPort;
  // As the open would be judged: by the effective ids, not the real ones.
  if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return PortCheck::kDenied;
  if (!detail::PortHolders(device).empty()) return PortCheck::kBusy;
  char resolved[PATH_MAX];
  if (realpath(device.c_str(), resolved) && detail::LockedNow(resolved)) return PortCheck::kBusy;
  return PortCheck::kListable;
}

}  // namespace platform
