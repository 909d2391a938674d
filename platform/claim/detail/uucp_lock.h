// UUCP lock files: LCK..NAME in /var/lock or /run/lock, holding the PID of
// the program that has the device, as minicom, picocom, ModemManager and
// serial libraries use them.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::detail {

class UucpLock {
 public:
  UucpLock() = default;
  UucpLock(UucpLock&& other) noexcept
      : path_(std::exchange(other.path_, {})),
        holder_(other.holder_),
        no_pid_lock_(std::move(other.no_pid_lock_)) {}
  UucpLock& operator=(UucpLock&&) = delete;
  UucpLock(const UucpLock&) = delete;
  ~UucpLock() { Release(); }

  // False when a live lock of another holder names the device (`device` is a
  // fully resolved path). A lock is stale, and removed, when its PID is dead,
  // or alive but started after the lock was written and visibly without the
  // device open. Ours is written where a lock folder is writable; looking,
  // writing and registering it as ours are one step within this process. No
  // folder writable, or a device outside /dev: nothing is held, and true.
  bool Take(const std::string& device);
  void Release();

  // Our lock file; empty when we hold none.
  const std::string& path() const { return path_; }
  // After a refusal: the PID the live lock names, 0 when it names none yet.
  pid_t holder() const { return holder_; }
  // After a refusal by a lock that names no PID (empty, garbage, a folder, a
  // link): that lock file, so that the refusal can say why. Empty otherwise.
  const std::string& no_pid_lock() const { return no_pid_lock_; }

 private:
  bool Refuse(const std::string& file);

  std::string path_;
  pid_t holder_ = 0;
  std::string no_pid_lock_;
};

// Whether a live lock names the device (a fully resolved path) as Take
// would find it, ours included; writes and removes nothing.
bool LockedNow(const std::string& device);

// "pts_3" for /dev/pts/3; empty outside /dev.
std::string LockName(const std::string& device);

// Tests point the lock folders elsewhere; an empty list restores the default.
void SetLockDirsForTest(std::vector<std::string> dirs);

}  // namespace platform::detail
