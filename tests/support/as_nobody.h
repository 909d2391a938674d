// Runs as uid 65534, the ordinary user a test run as root has at hand: what
// a user outside the dialout group is allowed and shown.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Why nothing can be run as uid 65534 here; empty when it can be tried.
std::string WhyNotAsNobody();

struct NobodyRun {
  // Why the run did not happen, for a skip; empty when it did.
  std::string skip;
  // Its waitpid status.
  int status = -1;
};

// This test binary again, as uid 65534, running the tests `filter` names
// (disabled ones too), with `env` (NAME=value) beside our environment.
NobodyRun RerunAsNobody(const std::string& filter, const std::vector<std::string>& env = {});

}  // namespace test_support
