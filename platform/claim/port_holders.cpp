#include "platform/claim/detail/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ports/detail/device_kind.h"
#include "platform/win/detail/unique_fd.h"

namespace platform::detail {

namespace {

struct Target {
  dev_t dev;
  dev_t rdev;
  bool pty;
  unsigned pty_index;
};

struct FdScan {
  bool readable = false;  // false: gone, or not ours to see
  bool holds = false;
  std::vector<std::string> ptmx_fds;  // descriptor names of pty masters
};

// Cached attributes only: a descriptor on a stalled network or FUSE file
// must not stall the scan.
bool StatFd(int fd_dir, const char* name, struct statx* sx) {
  return statx(fd_dir, name, AT_STATX_DONT_SYNC, STATX_TYPE, sx) == 0;
}

dev_t Dev(unsigned maj, unsigned min) {
  return makedev(maj, min);
}

// Each devpts instance numbers its own ptys; other devices have one number
// system-wide, whichever node they are opened through.
bool Matches(const struct statx& sx, const Target& target) {
  if (Dev(sx.stx_rdev_major, sx.stx_rdev_minor) != target.rdev) return false;
  return !target.pty || Dev(sx.stx_dev_major, sx.stx_dev_minor) == target.dev;
}

FdScan ScanFds(pid_t pid, const Target& target, int* error = nullptr) {
  FdScan scan;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  UniqueFd fd_dir(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_dir.Valid()) {
    if (error) *error = errno;
    return scan;
  }
  DIR* d = fdopendir(fd_dir.Get());
  if (!d) {
    if (error) *error = errno;
    return scan;
  }
  const int dir_fd = fd_dir.Release();  // closedir closes it
  scan.readable = true;
  const dev_t ptmx = Dev(5, 2);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct statx sx {};
    if (!StatFd(dir_fd, e->d_name, &sx) || !S_ISCHR(sx.stx_mode)) continue;
    if (Matches(sx, target))
      scan.holds = true;
    else if (Dev(sx.stx_rdev_major, sx.stx_rdev_minor) == ptmx)
      scan.ptmx_fds.push_back(e->d_name);
  }
  closedir(d);
  return scan;
}

// The pty a master descriptor serves, from its "tty-index:" line.
bool MasterIndex(pid_t pid, const std::string& fd, unsigned* index) {
  std::string path = "/proc/" + std::to_string(pid) + "/fdinfo/" + fd;
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f))
    found = std::sscanf(line, "tty-index: %u", index) == 1;
  std::fclose(f);
  return found;
}

bool HoldsMaster(pid_t pid, const FdScan& scan, unsigned pty_index) {
  for (const std::string& fd : scan.ptmx_fds) {
    unsigned index = 0;
    if (MasterIndex(pid, fd, &index) && index == pty_index) return true;
  }
  return false;
}

pid_t PidOf(const char* name) {
  char* end = nullptr;
  long pid = std::strtol(name, &end, 10);
  return (*name && *end == '\0' && pid > 0) ? static_cast<pid_t>(pid) : 0;
}

bool TargetOf(const std::string& path, Target* target) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const bool pty = KindOf(st) == DeviceKind::kPtySlave;
  *target = {st.st_dev, st.st_rdev, pty, pty ? PtyIndex(st.st_rdev) : 0};
  return true;
}

}  // namespace

std::vector<pid_t> PortHolders(const std::string& path) {
  std::vector<pid_t> holders;
  Target target{};
  if (!TargetOf(path, &target)) return holders;
  DIR* proc = opendir("/proc");
  if (!proc) return holders;
  const pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    pid_t pid = PidOf(e->d_name);
    if (pid == 0 || pid == self) continue;
    FdScan scan = ScanFds(pid, target);
    if (!scan.holds) continue;
    if (target.pty && HoldsMaster(pid, scan, target.pty_index)) continue;
    holders.push_back(pid);
  }
  closedir(proc);
  return holders;
}

Holding HoldingOf(pid_t pid, const std::string& path) {
  Target target{};
  if (!TargetOf(path, &target)) return Holding::kUnknown;
  int error = 0;
  FdScan scan = ScanFds(pid, target, &error);
  if (!scan.readable) return error == ENOENT ? Holding::kHoldsNot : Holding::kUnknown;
  return scan.holds ? Holding::kHolds : Holding::kHoldsNot;
}

}  // namespace platform::detail
