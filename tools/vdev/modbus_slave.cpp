#include "tools/vdev/modbus_slave.h"

#include <modbus/modbus-rtu.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "tools/vdev/frame_gap.h"
#include "tools/vdev/registers.h"

namespace vdev {

namespace {

struct ContextFree {
  void operator()(modbus_t* ctx) const { modbus_free(ctx); }
};
struct MapFree {
  void operator()(modbus_mapping_t* map) const { modbus_mapping_free(map); }
};
using Context = std::unique_ptr<modbus_t, ContextFree>;

// A bad frame (wrong check value, cut short, noise) is the line's problem,
// not the device's: drop what is pending and listen again, answering nothing.
bool FrameLevelError(int err) {
  return err == ETIMEDOUT || err >= MODBUS_ENOBASE;
}

// The device name is never opened: libmodbus works on the master we hand
// it, so the line settings the console chooses apply to its end only.
Context NewContext(int master_fd, int slave_id, bool trace) {
  Context ctx(modbus_new_rtu("/dev/ptmx", 9600, 'N', 8, 1));
  if (!ctx || modbus_set_slave(ctx.get(), slave_id) != 0 ||
      modbus_set_socket(ctx.get(), master_fd) != 0)
    return nullptr;
  // libmodbus's own account of each exchange, on stdout, which main() points
  // at stderr once the ready line is out.
  modbus_set_debug(ctx.get(), trace);
  return ctx;
}

// Set before every frame: the console may change its rate at any time.
void SetFrameGap(modbus_t* ctx, int master_fd) {
  const auto gap = FrameGapTimeout(master_fd).count();
  modbus_set_byte_timeout(ctx, static_cast<uint32_t>(gap / 1000000),
                          static_cast<uint32_t>(gap % 1000000));
}

}  // namespace

int ServeModbus(int master_fd, int slave_id, bool trace, const StopSignals& stop) {
  Context ctx = NewContext(master_fd, slave_id, trace);
  std::unique_ptr<modbus_mapping_t, MapFree> map(NewRegisterMap());
  if (!ctx || !map) {
    std::fprintf(stderr, "quillary-vdev: libmodbus: %s\n", modbus_strerror(errno));
    return 1;
  }
  uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    Wake wake = WaitFor(master_fd, POLLIN, stop);
    if (wake == Wake::kStop) return 0;
    if (wake == Wake::kError) break;
    SetFrameGap(ctx.get(), master_fd);
    int n = modbus_receive(ctx.get(), request);
    if (n > 0) {
      modbus_reply(ctx.get(), request, n, map.get());
    } else if (n == 0) {
      // A request for another slave. libmodbus would take the next frame
      // for that slave's answer and drop it, though on this line it is the
      // console's next request: a fresh context forgets the expectation.
      ctx = NewContext(master_fd, slave_id, trace);
      if (!ctx) break;
    } else if (FrameLevelError(errno)) {
      modbus_flush(ctx.get());
    } else {
      break;
    }
  }
  std::fprintf(stderr, "quillary-vdev: pty: %s\n", modbus_strerror(errno));
  return 1;
}

}  // namespace vdev
