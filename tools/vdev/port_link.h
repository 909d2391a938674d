// The COM name in the ports directory, a symlink to the pty's slave.
#pragma once

#include <string>

namespace vdev {

class PortLink {
 public:
  PortLink() = default;
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  ~PortLink() { Remove(); }

  // Creates the directory if needed. The name is held through a lock file
  // beside the link, so a link left by a killed device is replaced even when
  // its pty number has since gone to some other program; a link of a live
  // device is refused.
  bool Create(const std::string& dir, const std::string& name, const std::string& target,
              std::string& error);
  // Only while the link still points at our device: a later device that
  // took the name keeps it.
  void Remove();

  const std::string& path() const { return path_; }

 private:
  bool Lock(const std::string& path);

  std::string path_;
  std::string target_;
  std::string lock_path_;
  int lock_fd_ = -1;
};

}  // namespace vdev
