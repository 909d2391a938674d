#include "platform/claim/detail/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/claim/detail/holder_scope.h"
#include "platform/claim/detail/process_walk.h"
#include "platform/ports/detail/device_kind.h"
#include "platform/win/detail/unique_fd.h"

namespace platform::detail {

namespace {

using OpenDevice = HolderPicture::OpenDevice;

struct Target {
  dev_t dev;
  dev_t rdev;
  bool pty;
  unsigned pty_index;
};

const dev_t kPtmx = makedev(5, 2);

// Cached attributes only: a descriptor on a stalled network or FUSE file
// must not stall the scan.
bool StatFd(int fd_dir, const char* name, struct statx* sx) {
  return statx(fd_dir, name, AT_STATX_DONT_SYNC, STATX_TYPE, sx) == 0;
}

OpenDevice DeviceOf(const struct statx& sx) {
  return {makedev(sx.stx_dev_major, sx.stx_dev_minor),
          makedev(sx.stx_rdev_major, sx.stx_rdev_minor)};
}

// Each devpts instance numbers its own ptys; other devices have one number
// system-wide, whichever node they are opened through.
bool Matches(const OpenDevice& device, const Target& target) {
  return device.rdev == target.rdev && (!target.pty || device.dev == target.dev);
}

// /proc, opened once for a walk: each process's folder is then looked up
// from it instead of from the root again.
UniqueFd OpenProc() {
  return UniqueFd(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Calls `each(name, statx)` for each character device among a process's
// descriptors. 0, or the errno of a descriptor list we may not read or that
// is gone. The list is read straight into a buffer on the stack: opendir
// would add an fstat and a heap buffer for each of thousands of processes.
template <typename Each>
int ForEachDevice(int proc, pid_t pid, Each each) {
  char dir[32];
  std::snprintf(dir, sizeof dir, "%d/fd", static_cast<int>(pid));
  const UniqueFd fds(openat(proc, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds.Valid()) return errno;
  alignas(dirent64) char buffer[16384];
  for (ssize_t got; (got = getdents64(fds.Get(), buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      struct statx sx {};
      if (StatFd(fds.Get(), entry->d_name, &sx) && S_ISCHR(sx.stx_mode)) each(entry->d_name, sx);
    }
  }
  return 0;
}

// The pty a master descriptor serves, from its "tty-index:" line.
bool MasterIndex(pid_t pid, const char* fd, unsigned* index) {
  char path[sizeof(dirent::d_name) + 32];
  std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", static_cast<int>(pid), fd);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f))
    found = std::sscanf(line, "tty-index: %u", index) == 1;
  std::fclose(f);
  return found;
}

// A holder of the target, unless it is the pty's far end.
bool IsHolder(int proc, pid_t pid, const Target& target) {
  bool holds = false;
  std::vector<std::string> masters;
  ForEachDevice(proc, pid, [&](const char* name, const struct statx& sx) {
    const OpenDevice device = DeviceOf(sx);
    if (Matches(device, target))
      holds = true;
    else if (device.rdev == kPtmx)
      masters.push_back(name);
  });
  if (!holds || !target.pty) return holds;
  for (const std::string& fd : masters) {
    unsigned index = 0;
    if (MasterIndex(pid, fd.c_str(), &index) && index == target.pty_index) return false;
  }
  return true;
}

HolderPicture::Process DevicesOf(int proc, pid_t pid) {
  HolderPicture::Process process{pid, {}, {}};
  ForEachDevice(proc, pid, [&](const char* name, const struct statx& sx) {
    process.devices.push_back(DeviceOf(sx));
    unsigned index = 0;
    if (process.devices.back().rdev == kPtmx && MasterIndex(pid, name, &index))
      process.masters.push_back(index);
  });
  return process;
}

bool TargetOf(const std::string& path, Target* target) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const bool pty = KindOf(st) == DeviceKind::kPtySlave;
  *target = {st.st_dev, st.st_rdev, pty, pty ? PtyIndex(st.st_rdev) : 0};
  return true;
}

// Each walker's finds, put together in the order of /proc, which is that of
// the PIDs.
template <typename Found, typename Pid>
std::vector<Found> Gathered(std::vector<std::vector<Found>>& found, Pid pid_of) {
  std::vector<Found> all;
  for (std::vector<Found>& some : found)
    std::move(some.begin(), some.end(), std::back_inserter(all));
  std::sort(all.begin(), all.end(),
            [&](const Found& a, const Found& b) { return pid_of(a) < pid_of(b); });
  return all;
}

}  // namespace

std::vector<pid_t> PortHolders(const std::string& path) {
  if (const HolderPicture* picture = ScopedPicture()) return picture->HoldersOf(path);
  Target target{};
  if (!TargetOf(path, &target)) return {};
  const UniqueFd proc = OpenProc();
  if (!proc.Valid()) return {};
  std::vector<std::vector<pid_t>> found(MostWalkers());
  WalkOtherProcesses([&](unsigned walker, pid_t pid) {
    if (IsHolder(proc.Get(), pid, target)) found[walker].push_back(pid);
  });
  return Gathered(found, [](pid_t pid) { return pid; });
}

Holding HoldingOf(pid_t pid, const std::string& path) {
  Target target{};
  if (!TargetOf(path, &target)) return Holding::kUnknown;
  const UniqueFd proc = OpenProc();
  if (!proc.Valid()) return Holding::kUnknown;
  bool holds = false;
  const int error = ForEachDevice(proc.Get(), pid, [&](const char*, const struct statx& sx) {
    holds = holds || Matches(DeviceOf(sx), target);
  });
  if (error != 0) return error == ENOENT ? Holding::kHoldsNot : Holding::kUnknown;
  return holds ? Holding::kHolds : Holding::kHoldsNot;
}

HolderPicture HolderPicture::Take() {
  HolderPicture picture;
  const UniqueFd proc = OpenProc();
  if (!proc.Valid()) return picture;
  std::vector<std::vector<Process>> found(MostWalkers());
  WalkOtherProcesses([&](unsigned walker, pid_t pid) {
    Process process = DevicesOf(proc.Get(), pid);
    if (!process.devices.empty()) found[walker].push_back(std::move(process));
  });
  picture.processes_ = Gathered(found, [](const Process& process) { return process.pid; });
  return picture;
}

std::vector<pid_t> HolderPicture::HoldersOf(const std::string& path) const {
  std::vector<pid_t> holders;
  Target target{};
  if (!TargetOf(path, &target)) return holders;
  for (const Process& process : processes_) {
    const bool holds =
        std::any_of(process.devices.begin(), process.devices.end(),
                    [&](const OpenDevice& device) { return Matches(device, target); });
    const bool far_end = target.pty && std::count(process.masters.begin(), process.masters.end(),
                                                  target.pty_index) > 0;
    if (holds && !far_end) holders.push_back(process.pid);
  }
  return holders;
}

}  // namespace platform::detail
