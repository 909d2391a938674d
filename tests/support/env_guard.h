// Sets (or unsets) an environment variable and puts the old value back.
#pragma once

#include <optional>
#include <string>

namespace test_support {

class EnvGuard {
 public:
  // nullopt unsets the variable for the guard's lifetime.
  EnvGuard(std::string name, const std::optional<std::string>& value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void Set(const std::optional<std::string>& value);

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace test_support
