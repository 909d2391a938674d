#include "platform/win/system_error.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Trivial, so it has no destructor a late thread_local's could outlive.
struct SystemError {
  int error = 0;
  int holder_count = 0;
  pid_t holders[8] = {};
};

thread_local SystemError t_noted;
thread_local SystemError t_kept;

}  // namespace

int GetLastSystemError() {
  return t_kept.error;
}

std::vector<pid_t> GetLastErrorHolders() {
  return std::vector<pid_t>(t_kept.holders, t_kept.holders + t_kept.holder_count);
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU form: the text may be a static string rather than the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

namespace detail {

void NoteSystemError(int error, std::vector<pid_t> holders) {
  SystemError noted;
  noted.error = error;
  noted.holder_count = static_cast<int>(std::min(holders.size(), std::size(noted.holders)));
  std::copy_n(holders.begin(), noted.holder_count, noted.holders);
  t_noted = noted;
}

void KeepNotedSystemError() {
  t_kept = t_noted;
  t_noted = SystemError{};
}

}  // namespace detail

}  // namespace platform
