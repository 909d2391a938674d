#include "platform/win/system_error.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {

namespace {

// Trivial, so it has no destructor a late thread_local's could outlive.
// Copied by hand, the lock's path up to its length only: SetLastError keeps
// a note on every failing call.
struct SystemError {
  int error = 0;
  int holder_count = 0;
  pid_t holders[8] = {};
  std::size_t lock_length = 0;
  char lock[PATH_MAX] = {};
};

thread_local SystemError t_noted;
thread_local SystemError t_kept;

void Copy(const SystemError& from, SystemError* to) {
  to->error = from.error;
  to->holder_count = from.holder_count;
  std::copy_n(from.holders, from.holder_count, to->holders);
  to->lock_length = from.lock_length;
  std::memcpy(to->lock, from.lock, from.lock_length);
}

void Clear(SystemError* e) {
  e->error = 0;
  e->holder_count = 0;
  e->lock_length = 0;
}

}  // namespace

int GetLastSystemError() {
  return t_kept.error;
}

std::vector<pid_t> GetLastErrorHolders() {
  return std::vector<pid_t>(t_kept.holders, t_kept.holders + t_kept.holder_count);
}

std::string GetLastErrorLock() {
  return std::string(t_kept.lock, t_kept.lock_length);
}

std::string LastSystemErrorText() {
  if (t_kept.lock_length > 0) return "locked by " + GetLastErrorLock() + ", which names no process";
  return t_kept.error ? SystemErrorText(t_kept.error) : std::string();
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU form: the text may be a static string rather than the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

namespace detail {

void NoteSystemError(int error, std::vector<pid_t> holders, const std::string& lock) {
  SystemError& noted = t_noted;
  noted.error = error;
  noted.holder_count = static_cast<int>(std::min(holders.size(), std::size(noted.holders)));
  std::copy_n(holders.begin(), noted.holder_count, noted.holders);
  // A path longer than any the kernel takes is not kept at all, never cut.
  noted.lock_length = lock.size() < sizeof noted.lock ? lock.size() : 0;
  std::memcpy(noted.lock, lock.data(), noted.lock_length);
}

void KeepNotedSystemError() {
  Copy(t_noted, &t_kept);
  Clear(&t_noted);
}

}  // namespace detail

}  // namespace platform
