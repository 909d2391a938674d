// Another program holding a file open: `sleep` with it on descriptor 3,
// for as long as the object lives.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/program.h"

namespace test_support {

class Holder {
 public:
  enum class Owner { kUs, kNobody };

  // Opened by us, then handed to uid 65534 when the owner is kNobody.
  explicit Holder(const std::string& path, Owner owner = Owner::kUs);

  pid_t pid() const { return program_.pid(); }
  // Whether it had `path` open before the constructor gave up waiting.
  bool held() const { return held_; }
  const std::string& failure() const { return program_.failure(); }

 private:
  Program program_;
  bool held_ = false;
};

}  // namespace test_support
