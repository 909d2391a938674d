/*
 * Makes a temporary directory, points the variable at it and fills it with links on request.
 */
#include "tests/support/ports_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace test_support {

// dir_ must stay declared before env_, which takes its value from it.
PortsDir::PortsDir() : dir_(MakeDir()), env_("QUILLARY_PORTS", dir_) {}

PortsDir::~PortsDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string PortsDir::MakeDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillary-ports-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no temporary ports directory");
  return tmpl;
}

void PortsDir::Link(const std::string& com_name, const std::string& device) {
  const std::string link = dir_ + "/" + com_name;
  // symlink refuses an existing name; having nothing to remove is fine.
  unlink(link.c_str());
  if (symlink(device.c_str(), link.c_str()) != 0)
    throw std::runtime_error("symlink failed: " + link);
}

}  // namespace test_support
