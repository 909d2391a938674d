/*
 * Turns the command line into an Options value, or into nothing plus a reason. ParseOptions loops
 * over getopt_long, which yields one code per option; SpeltOut then rejects abbreviations, and
 * Take checks and stores the value. The ports directory is settled last, once it is known whether
 * one was given. The first bad option ends the scan, so later ones are not looked at.
 */
#include "tools/vdev/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vdev {

namespace {

// strtol stops at the first character it cannot use, so "12x" leaves end at 'x' and is refused. An
// overflowing number saturates to a long far outside 1 to 247 and fails the range test. The
// caller's slave changes only on success.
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

// An empty or relative value counts as unset. DefaultPortsDir and ParseOptions both ask here, so
// the path and its shared flag agree.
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
         "  \"ready PORT -> DEVICE\" once the link exists; SIGINT, SIGTERM or\n"
         "  SIGHUP ends it and removes the link. --trace shows every frame on\n"
         "  stderr: <XX> bytes received, [XX] bytes sent.\n";
}

namespace {

// Starting at 1 keeps these codes clear of -1, '?', ':' and 'h', which getopt_long can return as
// well.
enum Option { kPort = 1, kPortsDir, kSlave, kEcho, kTrace, kHelp };

const option kOptions[] = {{"port", required_argument, nullptr, kPort},
                           {"ports-dir", required_argument, nullptr, kPortsDir},
                           {"slave", required_argument, nullptr, kSlave},
                           {"echo", no_argument, nullptr, kEcho},
                           {"trace", no_argument, nullptr, kTrace},
                           {"help", no_argument, nullptr, kHelp},
                           {nullptr, 0, nullptr, 0}};

// getopt_long takes any unambiguous abbreviation; ours are spelt out, so a
// mistyped option is never taken for another.
bool SpeltOut(const char* arg, const option& opt) {
  std::string_view text = arg;
  if (!text.starts_with("--")) return true;  // -h
  text.remove_prefix(2);
  // Cutting at '=' lets "--port=COM2" compare as "port"; without '=' find gives npos and the whole
  // rest is compared.
  return text.substr(0, text.find('=')) == opt.name;
}

// The option's value taken; false with `error` set when it is no good.
bool Take(int which, const char* value, Options& options, std::string& error) {
  switch (which) {
    case kPort:
      options.port = value;
      if (!ValidPortName(options.port)) return error = "bad port name: " + options.port, false;
      return true;
    case kPortsDir:
      options.ports_dir = value;
      return true;
    case kSlave:
      if (!ParseSlave(value, options.slave))
        return error = std::string("slave id must be 1 to 247, not ") + value, false;
      return true;
    case kEcho:
      options.echo = true;
      return true;
    case kTrace:
      options.trace = true;
      return true;
  }
  return false;
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  optind = 0;  // a fresh scan
  opterr = 0;  // the reasons below name the program the same way
  for (;;) {
    // No reordering ("+"), so the option just read is the one at `at`.
    const int at = optind ? optind : 1;
    int index = -1;
    // The ':' after '+' makes a missing value come back as ':' rather than '?'. For -h index stays
    // -1, as there is no long name to check.
    const int which = getopt_long(argc, argv, "+:h", kOptions, &index);
    if (which == -1) break;
    const char* arg = at < argc ? argv[at] : "";
    if (which == '?' || (index >= 0 && !SpeltOut(arg, kOptions[index])))
      return error = "unknown option: " + std::string(arg), std::nullopt;
    if (which == ':') return error = std::string(arg) + " needs a value", std::nullopt;
    if (which == 'h' || which == kHelp) return error.clear(), std::nullopt;
    if (!Take(which, optarg, options, error)) return std::nullopt;
  }
  if (optind < argc)
    return error = "unexpected argument: " + std::string(argv[optind]), std::nullopt;
  // An empty --ports-dir value lands here too. A directory that was given keeps the shared flag
  // false.
  if (options.ports_dir.empty()) {
    options.ports_dir = DefaultPortsDir();
    options.ports_dir_shared = RuntimeDir() == nullptr;
  }
  return options;
}

}  // namespace vdev
