/*
 * Makes a directory and its parent, then accepts them only if both belong to this user and neither
 * is writable by group or others.
 */
#include "tools/vdev/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vdev {

namespace {

bool Private(const std::string& dir, std::string& error) {
  // An existing entry is no failure here; the checks below decide whether it will do.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return error = dir + ": " + std::strerror(errno), false;
  struct stat st {};
  // lstat, unlike stat, does not follow a symlink, so a link to a directory fails the next test.
  if (lstat(dir.c_str(), &st) != 0) return error = dir + ": " + std::strerror(errno), false;
  if (!S_ISDIR(st.st_mode)) return error = dir + ": not a directory", false;
  if (st.st_uid != getuid()) return error = dir + ": owned by another user", false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return error = dir + ": writable by others", false;
  return true;
}

}  // namespace

bool MakePrivateDir(const std::string& dir, std::string& error) {
  std::string parent = std::filesystem::path(dir).parent_path().string();
  return (parent.empty() || Private(parent, error)) && Private(dir, error);
}

}  // namespace vdev
