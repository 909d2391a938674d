// UUCP lock files: LCK..NAME in /var/lock or /run/lock, holding the PID of
// the program that has the device, as minicom, picocom, ModemManager and
// serial libraries use them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::detail {

class UucpLock {
 public:
  UucpLock() = default;
  UucpLock(UucpLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  UucpLock& operator=(UucpLock&&) = delete;
  UucpLock(const UucpLock&) = delete;
  ~UucpLock() { Release(); }

  // False when a live lock of another holder names the device (`device` is a
  // fully resolved path). Stale locks are removed; ours is written where a
  // lock folder is writable. No folder writable, or a device outside /dev:
  // nothing is held, and true.
  bool Take(const std::string& device);
  void Release();

  // Our lock file; empty when we hold none.
  const std::string& path() const { return path_; }
  // After a refusal: the PID the live lock names, 0 when it names none yet.
  pid_t holder() const { return holder_; }

 private:
  std::string path_;
  pid_t holder_ = 0;
};

// Whether a live lock names the device (a fully resolved path) as Take
// would find it, ours included; writes and removes nothing.
bool LockedNow(const std::string& device);

// "pts_3" for /dev/pts/3; empty outside /dev.
std::string LockName(const std::string& device);

// Tests point the lock folders elsewhere; an empty list restores the default.
void SetLockDirsForTest(std::vector<std::string> dirs);

}  // namespace platform::detail
