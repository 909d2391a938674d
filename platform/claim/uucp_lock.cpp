#include "platform/claim/detail/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "platform/claim/detail/port_holders.h"
#include "platform/win/detail/unique_fd.h"

namespace platform::detail {

namespace {

enum class LockState { kNone, kStale, kLive };

// Serialises the takes and releases of this process: between the files'
// O_EXCL and our registry, a file naming our PID would otherwise look like
// one an earlier process of that PID left behind.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Lock folders set for tests, and the lock files this process holds: a file
// naming our own PID that is not among them was left by an earlier process
// that had our PID. Both under RegistryMutex.
std::vector<std::string>& TestDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

std::set<std::string>& Ours() {
  static std::set<std::string> ours;
  return ours;
}

// The folders that exist, each once and by its real path (/var/lock is mostly
// a link to /run/lock), so that a message names the file where it lives.
std::vector<std::string> LockDirs() {
  std::vector<std::string> candidates = TestDirs();
  if (candidates.empty()) candidates = {"/var/lock", "/run/lock"};
  std::vector<std::string> dirs;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& dir : candidates) {
    struct stat st {};
    char resolved[PATH_MAX];
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        seen.insert({st.st_dev, st.st_ino}).second)
      dirs.push_back(realpath(dir.c_str(), resolved) ? resolved : dir);
  }
  return dirs;
}

// Blanks, then the PID; whatever follows (a name, a user) is not ours to read.
// 0 when the text holds none.
pid_t ParsePid(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  long pid = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    pid = pid * 10 + (*text - '0');
    if (pid > 0x3FFFFFFF) return 0;
  }
  return static_cast<pid_t>(pid);
}

struct LockFile {
  int error = 0;  // errno of the open; ENOENT: there is none
  pid_t pid = 0;  // 0 when none can be read from it
  std::optional<timespec> written;
};

LockFile ReadLock(const std::string& file) {
  LockFile lock;
  UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    lock.error = errno;
    return lock;
  }
  char text[128] = {};
  const ssize_t n = read(fd.Get(), text, sizeof text - 1);
  if (n > 0) lock.pid = ParsePid(text);
  struct stat st {};
  if (fstat(fd.Get(), &st) == 0) lock.written = st.st_mtim;
  return lock;
}

// Seconds since the epoch at which `pid` started; 0 when unknown.
double StartedAt(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::ifstream stat(path);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t after_name = text.rfind(')');  // the name itself may hold blanks
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)  // field 22: start time, in ticks since boot
    if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
  std::ifstream proc_stat("/proc/stat");
  for (std::string key; proc_stat >> key;) {
    if (key != "btime") continue;
    double boot = 0;
    proc_stat >> boot;
    return ticks ? boot + static_cast<double>(ticks) / sysconf(_SC_CLK_TCK) : 0;
  }
  return 0;
}

// A live process whose PID was handed out again after the lock was written
// (PIDs wrap at pid_max, often 32768) is not the lock's writer. The clocks
// alone cannot tell: boot time moves with every step of the wall clock (NTP
// on a board without a clock chip), so a live writer can seem to have started
// after its own lock. Only one that also visibly has the device closed is
// taken for another process; one whose descriptors we may not read keeps it.
bool ReusedPid(pid_t pid, const timespec& written, const std::string& device) {
  const double started = StartedAt(pid);
  constexpr double kSlack = 2;  // boot time is kept in whole seconds
  if (started <= 0 || started <= static_cast<double>(written.tv_sec) + kSlack) return false;
  return HoldingOf(pid, device) == Holding::kHoldsNot;
}

// A file we cannot read, or that names no PID, counts as live: its writer
// may be between creating and filling it. Under RegistryMutex.
LockState Inspect(const std::string& file, const std::string& device, pid_t* holder) {
  const LockFile lock = ReadLock(file);
  const pid_t pid = lock.pid;
  *holder = pid;
  if (lock.error == ENOENT) return LockState::kNone;
  if (pid <= 0) return LockState::kLive;
  if (pid == getpid()) return Ours().count(file) ? LockState::kLive : LockState::kStale;
  if (kill(pid, 0) != 0 && errno != EPERM) return LockState::kStale;
  return lock.written && ReusedPid(pid, *lock.written, device) ? LockState::kStale
                                                               : LockState::kLive;
}

enum class Created { kYes, kTaken, kNotWritable };

Created Create(const std::string& file) {
  UniqueFd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.Valid()) return errno == EEXIST ? Created::kTaken : Created::kNotWritable;
  char text[16];
  const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  if (write(fd.Get(), text, len) != len) {
    unlink(file.c_str());
    return Created::kNotWritable;
  }
  return Created::kYes;
}

// Another program may write the file between our look and our O_EXCL. A
// stale one we may not remove (another user's, in a sticky folder) is as an
// unwritable folder; one that keeps coming back is left to win.
Created CreateOurs(const std::string& file, const std::string& device, pid_t* holder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Created created = Create(file);
    if (created != Created::kTaken) return created;
    const LockState state = Inspect(file, device, holder);
    if (state == LockState::kLive) return Created::kTaken;
    if (state == LockState::kStale && unlink(file.c_str()) != 0 && errno != ENOENT)
      return Created::kNotWritable;
  }
  return Created::kTaken;
}

}  // namespace

std::string LockName(const std::string& device) {
  const std::string dev = "/dev/";
  if (device.rfind(dev, 0) != 0 || device.size() == dev.size()) return {};
  std::string name = device.substr(dev.size());
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

bool UucpLock::Take(const std::string& device) {
  Release();
  holder_ = 0;
  no_pid_lock_.clear();
  const std::string name = LockName(device);
  if (name.empty()) return true;
  std::lock_guard<std::mutex> registry(RegistryMutex());
  const std::vector<std::string> dirs = LockDirs();
  for (const std::string& dir : dirs) {
    const std::string file = dir + "/LCK.." + name;
    const LockState state = Inspect(file, device, &holder_);
    if (state == LockState::kLive) return Refuse(file);
    if (state == LockState::kStale) unlink(file.c_str());
  }
  for (const std::string& dir : dirs) {
    const std::string file = dir + "/LCK.." + name;
    switch (CreateOurs(file, device, &holder_)) {
      case Created::kYes:
        Ours().insert(file);
        path_ = file;
        return true;
      case Created::kTaken:
        return Refuse(file);
      case Created::kNotWritable:
        break;
    }
  }
  return true;
}

bool UucpLock::Refuse(const std::string& file) {
  struct stat st {};
  if (holder_ <= 0 && lstat(file.c_str(), &st) == 0) no_pid_lock_ = file;
  return false;
}

void UucpLock::Release() {
  if (path_.empty()) return;
  std::lock_guard<std::mutex> registry(RegistryMutex());
  // Only while it still names us: a program that wrongly took it over keeps it.
  if (ReadLock(path_).pid == getpid()) unlink(path_.c_str());
  Ours().erase(path_);
  path_.clear();
}

bool LockedNow(const std::string& device) {
  const std::string name = LockName(device);
  if (name.empty()) return false;
  std::lock_guard<std::mutex> registry(RegistryMutex());
  pid_t holder = 0;
  for (const std::string& dir : LockDirs())
    if (Inspect(dir + "/LCK.." + name, device, &holder) == LockState::kLive) return true;
  return false;
}

void SetLockDirsForTest(std::vector<std::string> dirs) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  TestDirs() = std::move(dirs);
}

}  // namespace platform::detail
