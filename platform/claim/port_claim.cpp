/*
 * Clears a path for opening by its kind, then its open holders, then its UUCP lock, noting a
 * system error for each refusal.
 */
#include "platform/claim/detail/port_claim.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/claim/detail/port_holders.h"
#include "platform/win/system_error.h"

namespace platform::detail {

DWORD PortClaim::Take(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ERROR_SUCCESS;
  kind_ = KindOf(st);
  if (kind_ == DeviceKind::kNotAPort) {
    NoteSystemError(ENOTTY);
    return ERROR_FILE_NOT_FOUND;
  }
  if (!IsDevice()) return ERROR_SUCCESS;
  if (std::vector<pid_t> holders = PortHolders(path); !holders.empty()) {
    NoteSystemError(EBUSY, std::move(holders));
    return ERROR_ACCESS_DENIED;
  }
  char resolved[PATH_MAX];
  // A path that realpath cannot resolve passes with no lock taken.
  if (!realpath(path.c_str(), resolved) || lock_.Take(resolved)) return ERROR_SUCCESS;
  const pid_t holder = lock_.holder();
  // A holder of 0 gives an empty PID list, and the lock file's path explains the refusal instead.
  NoteSystemError(EBUSY, holder > 0 ? std::vector<pid_t>{holder} : std::vector<pid_t>{},
                  lock_.no_pid_lock());
  return ERROR_ACCESS_DENIED;
}

}  // namespace platform::detail
