// A directory of the test's own in /tmp, removed with all it holds when the
// object goes. /tmp rather than TMPDIR: tests run as uid 65534 reach into it.
#pragma once

#include <string>

namespace test_support {

class TempDir {
 public:
  // Throws std::runtime_error when none can be made.
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test_support
