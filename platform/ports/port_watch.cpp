/*
 * Tells a caller when new ports may have appeared, from inotify on the ports directory and from
 * device events. One epoll descriptor gathers both sources, and TakeChanges drains them and
 * answers whether anything was gained. Arm keeps a single inotify watch, on the directory or on an
 * existing ancestor, and runs again whenever that watch is lost or the path may have grown.
 * Removed links and devices are not reported as gains.
 */
#include "platform/ports/port_watch.h"

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>

#include "platform/ports/port_names.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEntryAdded = IN_CREATE | IN_MOVED_TO;
// The kernel sends IN_IGNORED unasked when a watch ends, so Arm does not request it.
constexpr uint32_t kWatchGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

bool IsDirectory(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void AddToEpoll(int epoll, int fd) {
  if (epoll < 0 || fd < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

}  // namespace

PortWatch::PortWatch(std::string ports_dir, std::unique_ptr<DeviceEventSource> devices)
    : ports_dir_(std::move(ports_dir)), devices_(std::move(devices)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (!ports_dir_.empty()) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  AddToEpoll(epoll_, inotify_);
  if (devices_) AddToEpoll(epoll_, devices_->Fd());
  Arm();
}

PortWatch::~PortWatch() {
  if (inotify_ >= 0) close(inotify_);
  if (epoll_ >= 0) close(epoll_);
}

// Watches the ports directory, or while it is missing the deepest ancestor
// that exists, for the next step of its path to appear.
void PortWatch::Arm() {
  if (inotify_ < 0) return;
  // Events still queued for the old watch carry its descriptor, which no longer equals watch_, and
  // are skipped when read.
  if (watch_ >= 0) inotify_rm_watch(inotify_, watch_);
  watch_ = -1;
  std::error_code ec;
  fs::path dir = fs::absolute(ports_dir_, ec).lexically_normal();
  if (ec) return;
  // Drops a trailing slash, so "/a/ports/" becomes "/a/ports"; the root itself is left alone.
  if (dir.filename().empty() && dir.has_relative_path()) dir = dir.parent_path();
  for (int depth = 0; depth < 64; ++depth) {
    fs::path target = dir;
    while (!IsDirectory(target) && target.has_relative_path()) target = target.parent_path();
    watching_dir_ = target == dir;
    watch_ = inotify_add_watch(inotify_, target.c_str(),
                               kEntryAdded | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch_ < 0 || watching_dir_) return;
    // The next step may have appeared before the watch was in place.
    const fs::path next = target / dir.lexically_relative(target).begin()->string();
    // For "/h/a/ports" with only "/h" present, next is "/h/a". While it is absent this watch will
    // report it; if it is there by now, another round watches further down.
    if (!IsDirectory(next)) return;
    inotify_rm_watch(inotify_, watch_);
  }
}

bool PortWatch::TakeDirectoryChanges() {
  if (inotify_ < 0) return false;
  bool gained = false;
  bool rearm = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(inotify_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so a drained queue ends the loop with an error instead of
    // waiting.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length with the name that follows them. Stepping on before the tests lets
      // the continue below reach the next record.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Must come before the descriptor test: an overflow record carries -1, not a watch. Events
      // were lost, so a gain is assumed.
      if (event->mask & IN_Q_OVERFLOW) {
        gained = rearm = true;
      } else if (event->wd != watch_) {
        continue;  // a watch given up already
      } else if (event->mask & kWatchGone) {
        rearm = true;
      } else if (event->mask & kEntryAdded) {
        if (!watching_dir_)
          rearm = true;
        else if (event->len > 0 && detail::ComNumber(event->name) != 0)
          gained = true;
      }
    }
  }
  // Left until the queue is drained, so one Arm serves however many events asked for it.
  if (rearm) {
    Arm();
    // A directory (new, or made again) comes with whatever it holds already.
    if (watching_dir_) gained = true;
  }
  return gained;
}

bool PortWatch::TakeDeviceChanges() {
  if (!devices_) return false;
  bool added = false;
  // Other actions, such as "remove", are consumed without counting as a change.
  for (const DeviceEvent& event : devices_->Receive())
    if (event.action == "add" && event.subsystem == "tty") added = true;
  return added;
}

bool PortWatch::TakeChanges() {
  // Both, always: either may hold events the other's answer does not cover.
  const bool dir = TakeDirectoryChanges();
  const bool devices = TakeDeviceChanges();
  return dir || devices;
}

}  // namespace platform
