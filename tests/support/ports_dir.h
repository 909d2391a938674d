// A port table of the test's own: QUILLARY_PORTS points at a temporary
// directory of COMn links while the object lives, and gets its old value
// back afterwards.
#pragma once

#include <string>

#include "tests/support/env_guard.h"

namespace test_support {

class PortsDir {
 public:
  // Throws std::runtime_error when no temporary directory can be made.
  PortsDir();
  ~PortsDir();
  PortsDir(const PortsDir&) = delete;
  PortsDir& operator=(const PortsDir&) = delete;

  // `com_name` leads to `device`; a device back under its old name replaces
  // the old link.
  void Link(const std::string& com_name, const std::string& device);
  const std::string& path() const { return dir_; }

 private:
  static std::string MakeDir();

  std::string dir_;
  EnvGuard env_;
};

}  // namespace test_support
