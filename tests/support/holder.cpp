/*
 * Starts `sleep` with the file on descriptor 3, then watches the child's /proc entry until the
 * link there names that file.
 */
#include "tests/support/holder.h"

#include <filesystem>

#include "tests/support/wait_until.h"

namespace test_support {

namespace {

Program::Setup HoldOnThree(const std::string& path, Holder::Owner owner) {
  Program::Setup setup;
  setup.opens = {{3, path}};
  setup.as_nobody = owner == Holder::Owner::kNobody;
  return setup;
}

}  // namespace

Holder::Holder(const std::string& path, Owner owner)
    : program_({"sleep", "300"}, HoldOnThree(path, owner)) {
  if (!program_.started()) return;
  const std::string fd = "/proc/" + std::to_string(program_.pid()) + "/fd/3";
  held_ = WaitUntil([&] {
    std::error_code ec;
    // The link shows the resolved file, so a symlink as `path` never matches; an unreadable link
    // gives an empty path.
    return std::filesystem::read_symlink(fd, ec) == path;
  });
}

}  // namespace test_support
