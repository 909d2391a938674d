/*
 * Publishes a device path under a fixed name and takes it back. Create makes the directory, takes
 * the lock and only then touches the link; Remove undoes link and lock. The descriptor in lock_fd_
 * carries the claim on the name between the two calls.
 */
#include "tools/vdev/port_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vdev {

namespace {

std::string ReadLink(const std::string& path) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(path, ec);
  return ec ? std::string() : target.string();
}

}  // namespace

bool PortLink::Create(const std::string& dir, const std::string& name, const std::string& target,
                      std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error = dir + ": " + ec.message(), false;
  std::string path = dir + "/" + name;
  if (!Lock(dir + "/." + name + ".lock")) {
    error = path + ": already exists";
    return false;
  }
  int rc = symlink(target.c_str(), path.c_str());
  int err = errno;
  if (rc != 0 && err == EEXIST) {  // we hold the name, so the link is stale
    unlink(path.c_str());
    rc = symlink(target.c_str(), path.c_str());
    err = errno;
  }
  if (rc != 0) {
    error = path + ": " + (err == EEXIST ? "already exists" : std::strerror(err));
    return false;
  }
  // Set only once the link is ours, so after a failed Create, Remove leaves whatever stands at the
  // path alone.
  path_ = path;
  target_ = target;
  return true;
}

bool PortLink::Lock(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The kernel drops a flock when its holder dies, so a lock file left behind does not block the
  // name. LOCK_NB refuses at once instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  lock_fd_ = fd;
  lock_path_ = path;
  return true;
}

void PortLink::Remove() {
  if (!path_.empty() && ReadLink(path_) == target_) unlink(path_.c_str());
  path_.clear();
  if (lock_fd_ >= 0) {
    unlink(lock_path_.c_str());
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace vdev
