// Modbus RTU slave on the pty master, framing and checks left to libmodbus.
#pragma once

#include "tools/vdev/stop_signals.h"

namespace vdev {

// Until a stop signal (0) or a failure of the pty (1).
int ServeModbus(int master_fd, int slave_id, bool trace, const StopSignals& stop);

}  // namespace vdev
