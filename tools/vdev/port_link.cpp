#include "tools/vdev/port_link.h"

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

// Left by a device that was killed: its pty is gone, or was handed to us.
bool IsStaleLink(const std::string& path, const std::string& target) {
  if (ReadLink(path) == target) return true;
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0 &&
         errno == ENOENT;
}

}  // namespace

bool PortLink::Create(const std::string& dir, const std::string& name, const std::string& target,
                      std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error = dir + ": " + ec.message(), false;
  std::string path = dir + "/" + name;
  int rc = symlink(target.c_str(), path.c_str());
  int err = errno;
  if (rc != 0 && err == EEXIST && IsStaleLink(path, target)) {
    unlink(path.c_str());
    rc = symlink(target.c_str(), path.c_str());
    err = errno;
  }
  if (rc != 0) {
    error = path + ": " + (err == EEXIST ? "already exists" : std::strerror(err));
    return false;
  }
  path_ = path;
  target_ = target;
  return true;
}

void PortLink::Remove() {
  if (path_.empty()) return;
  if (ReadLink(path_) == target_) unlink(path_.c_str());
  path_.clear();
}

}  // namespace vdev
