#include "tools/vdev/options.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vdev {

namespace {

bool ParseSlave(const std::string& text, int& slave) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 1 || value > 247) return false;
  slave = static_cast<int>(value);
  return true;
}

// A link name must stay inside the ports directory.
bool ValidPortName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

const char* RuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/' ? runtime : nullptr;
}

}  // namespace

std::string DefaultPortsDir() {
  if (const char* runtime = RuntimeDir()) return std::string(runtime) + "/quillary/ports";
  return "/tmp/quillary-" + std::to_string(getuid()) + "/ports";
}

const char* Usage() {
  return "usage: quillary-vdev [--port COM1] [--ports-dir DIR] [--slave 1] [--echo] [--trace]\n"
         "  Serves a Modbus RTU slave (or echoes every byte with --echo) on a\n"
         "  pseudo-terminal linked as DIR/PORT. Prints one line\n"
         "  \"ready PORT -> DEVICE\" once the link exists; SIGINT or SIGTERM\n"
         "  ends it and removes the link. --trace shows every frame on stderr:\n"
         "  <XX> bytes received, [XX] bytes sent.\n";
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool takes_value = arg == "--port" || arg == "--ports-dir" || arg == "--slave";
    if (takes_value && i + 1 >= argc) {
      error = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    if (arg == "--help" || arg == "-h") {
      error.clear();
      return std::nullopt;
    } else if (arg == "--echo") {
      options.echo = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--port") {
      options.port = argv[++i];
      if (!ValidPortName(options.port)) {
        error = "bad port name: " + options.port;
        return std::nullopt;
      }
    } else if (arg == "--ports-dir") {
      options.ports_dir = argv[++i];
    } else if (arg == "--slave") {
      if (!ParseSlave(argv[++i], options.slave)) {
        error = std::string("slave id must be 1 to 247, not ") + argv[i];
        return std::nullopt;
      }
    } else {
      error = "unknown option: " + std::string(arg);
      return std::nullopt;
    }
  }
  if (options.ports_dir.empty()) {
    options.ports_dir = DefaultPortsDir();
    options.ports_dir_shared = RuntimeDir() == nullptr;
  }
  return options;
}

}  // namespace vdev
