/*
 * Checks that a device is free and locks it before use. The resolved path is locked, so links to
 * one device ask for the same lock; ERROR_SUCCESS can also mean that no lock was taken.
 */
#include "platform/detail/port_claim.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/detail/port_holders.h"

namespace platform::detail {

DWORD PortClaim::Take(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ERROR_SUCCESS;
  kind_ = KindOf(st);
  if (kind_ == DeviceKind::kNotAPort) return ERROR_FILE_NOT_FOUND;
  if (!IsDevice()) return ERROR_SUCCESS;
  if (!PortHolders(path).empty()) return ERROR_ACCESS_DENIED;
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return ERROR_SUCCESS;
  return lock_.Take(resolved) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace platform::detail
