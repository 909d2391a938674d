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

  // Creates the directory if needed. A stale link of that name (dangling, or
  // to our own new pty) is replaced; anything else is refused.
  bool Create(const std::string& dir, const std::string& name, const std::string& target,
              std::string& error);
  // Only while the link still points at our device: a later device that
  // took the name keeps it.
  void Remove();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string target_;
};

}  // namespace vdev
