// Plain loopback: every byte that arrives goes straight back, untouched.
#pragma once

#include "tools/vdev/stop_signals.h"

namespace vdev {

// Until a stop signal (0) or a failure of the pty (1).
int ServeEcho(int master_fd, bool trace, const StopSignals& stop);

}  // namespace vdev
