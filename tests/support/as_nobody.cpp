/*
 * Starts the running test binary again through Program with a gtest filter, and hands back either
 * a reason to skip or the wait status.
 */
#include "tests/support/as_nobody.h"

#include <unistd.h>

#include <filesystem>

#include "tests/support/program.h"

namespace test_support {

std::string WhyNotAsNobody() {
  return geteuid() == 0 ? "" : "only root can become uid 65534";
}

NobodyRun RerunAsNobody(const std::string& filter, const std::vector<std::string>& env) {
  NobodyRun run;
  run.skip = WhyNotAsNobody();
  if (!run.skip.empty()) return run;
  Program::Setup setup;
  setup.env = env;
  setup.as_nobody = true;
  Program self({std::filesystem::read_symlink("/proc/self/exe").string(),
                "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"},
               setup);
  // Empty once the exec went through; otherwise Wait below returns -1 at once.
  run.skip = self.failure();
  run.status = self.Wait();
  return run;
}

}  // namespace test_support
