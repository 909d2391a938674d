// quillary-vdev: a virtual serial device for the console's demo and tests.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/vdev/echo.h"
#include "tools/vdev/modbus_slave.h"
#include "tools/vdev/options.h"
#include "tools/vdev/port_link.h"
#include "tools/vdev/private_dir.h"
#include "tools/vdev/pty_pair.h"
#include "tools/vdev/stop_signals.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "quillary-vdev: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = vdev::ParseOptions(argc, argv, error);
  if (!options) {
    if (error.empty()) return std::fputs(vdev::Usage(), stdout), 0;
    std::fprintf(stderr, "quillary-vdev: %s (see --help)\n", error.c_str());
    return 2;
  }
  // Before the link exists, so a signal can never leave it behind.
  vdev::StopSignals stop;
  if (stop.fd() < 0) return Fail("signalfd failed");
  vdev::PtyPair pty;
  if (!pty.Open(error)) return Fail(error);
  if (options->ports_dir_shared && !vdev::MakePrivateDir(options->ports_dir, error))
    return Fail(error);
  vdev::PortLink link;
  if (!link.Create(options->ports_dir, options->port, pty.slave_path(), error)) return Fail(error);
  // Straight to the descriptor: stdout's buffering is set below, before its
  // first use (libmodbus's trace).
  dprintf(STDOUT_FILENO, "ready %s -> %s\n", options->port.c_str(), pty.slave_path().c_str());
  // Whoever waits for the ready line may stop reading after it.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  return options->echo ? vdev::ServeEcho(pty.master(), options->trace, stop)
                       : vdev::ServeModbus(pty.master(), options->slave, options->trace, stop);
}
