/*
 * Reads the variable's old value on construction and writes it back on destruction, with nullopt
 * standing for unset, which differs from set but empty.
 */
#include "tests/support/env_guard.h"

#include <stdlib.h>

namespace test_support {

namespace {

std::optional<std::string> Get(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void Put(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

}  // namespace

// previous_ is read through name_, which must stay declared first, and before Put overwrites the
// value.
EnvGuard::EnvGuard(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(Get(name_)) {
  Put(name_, value);
}

EnvGuard::~EnvGuard() {
  Put(name_, previous_);
}

void EnvGuard::Set(const std::optional<std::string>& value) {
  Put(name_, value);
}

}  // namespace test_support
