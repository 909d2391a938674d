// Command line of quillary-vdev.
#pragma once

#include <optional>
#include <string>

namespace vdev {

struct Options {
  std::string port = "COM1";
  std::string ports_dir;          // DefaultPortsDir() unless given
  bool ports_dir_shared = false;  // the fallback in /tmp: must be private
  int slave = 1;
  bool echo = false;
  bool trace = false;  // traffic on stderr
};

// $XDG_RUNTIME_DIR/quillary/ports, else /tmp/quillary-UID/ports: private to
// the user, never the console's own table of real ports.
std::string DefaultPortsDir();

// Empty on bad usage, with the reason in `error` ("" for --help).
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

const char* Usage();

}  // namespace vdev
