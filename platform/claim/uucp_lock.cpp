#include "platform/claim/detail/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

namespace platform::detail {

namespace {

enum class LockState { kNone, kStale, kLive };

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Lock folders set for tests, and the lock files this process holds: a file
// naming our own PID that is not among them was left by an earlier process
// that had our PID.
std::vector<std::string>& TestDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

std::set<std::string>& Ours() {
  static std::set<std::string> ours;
  return ours;
}

bool IsOurs(const std::string& path) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Ours().count(path) != 0;
}

void SetOurs(const std::string& path, bool ours) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (ours)
    Ours().insert(path);
  else
    Ours().erase(path);
}

// The folders that exist, each once (/var/lock is mostly a link to /run/lock).
std::vector<std::string> LockDirs() {
  std::vector<std::string> candidates;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    candidates = TestDirs();
  }
  if (candidates.empty()) candidates = {"/var/lock", "/run/lock"};
  std::vector<std::string> dirs;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& dir : candidates) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        seen.insert({st.st_dev, st.st_ino}).second)
      dirs.push_back(dir);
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
// (PIDs wrap at pid_max, often 32768) is not the lock's writer.
bool ReusedPid(pid_t pid, const struct stat& lock) {
  const double started = StartedAt(pid);
  constexpr double kSlack = 2;  // boot time is kept in whole seconds
  return started > 0 && started > static_cast<double>(lock.st_mtim.tv_sec) + kSlack;
}

// A file we cannot read, or that names no PID, counts as live: its writer
// may be between creating and filling it.
LockState Inspect(const std::string& file, pid_t* holder = nullptr) {
  if (holder) *holder = 0;
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LockState::kNone : LockState::kLive;
  char text[128] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  struct stat st {};
  const bool dated = fstat(fd, &st) == 0;
  close(fd);
  pid_t pid = n > 0 ? ParsePid(text) : 0;
  if (holder) *holder = pid;
  if (pid <= 0) return LockState::kLive;
  if (pid == getpid()) return IsOurs(file) ? LockState::kLive : LockState::kStale;
  if (kill(pid, 0) != 0 && errno != EPERM) return LockState::kStale;
  return dated && ReusedPid(pid, st) ? LockState::kStale : LockState::kLive;
}

enum class Created { kYes, kTaken, kNotWritable };

Created Create(const std::string& file) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Created::kTaken : Created::kNotWritable;
  char text[16];
  int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  bool ok = write(fd, text, len) == len;
  close(fd);
  if (!ok) {
    unlink(file.c_str());
    return Created::kNotWritable;
  }
  return Created::kYes;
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
  std::string name = LockName(device);
  if (name.empty()) return true;
  std::vector<std::string> dirs = LockDirs();
  for (const std::string& dir : dirs) {
    std::string file = dir + "/LCK.." + name;
    LockState state = Inspect(file, &holder_);
    if (state == LockState::kLive) return false;
    if (state == LockState::kStale) unlink(file.c_str());
  }
  for (const std::string& dir : dirs) {
    std::string file = dir + "/LCK.." + name;
    Created created = Create(file);
    if (created == Created::kTaken) {
      if (Inspect(file, &holder_) == LockState::kLive) return false;  // another program came first
      continue;
    }
    if (created == Created::kYes) {
      SetOurs(file, true);
      path_ = file;
      break;
    }
  }
  return true;
}

void UucpLock::Release() {
  if (path_.empty()) return;
  // Only while it still names us: a program that wrongly took it over keeps it.
  int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char text[128] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n > 0 && ParsePid(text) == getpid()) unlink(path_.c_str());
  }
  SetOurs(path_, false);
  path_.clear();
}

bool LockedNow(const std::string& device) {
  const std::string name = LockName(device);
  if (name.empty()) return false;
  for (const std::string& dir : LockDirs())
    if (Inspect(dir + "/LCK.." + name) == LockState::kLive) return true;
  return false;
}

void SetLockDirsForTest(std::vector<std::string> dirs) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  TestDirs() = std::move(dirs);
}

}  // namespace platform::detail
