#include "tools/vdev/modbus_slave.h"

#include <modbus/modbus-rtu.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "tools/vdev/frame_reader.h"
#include "tools/vdev/registers.h"
#include "tools/vdev/rtu_request.h"

namespace vdev {

namespace {

struct ContextFree {
  void operator()(modbus_t* ctx) const { modbus_free(ctx); }
};
struct MapFree {
  void operator()(modbus_mapping_t* map) const { modbus_mapping_free(map); }
};
using Context = std::unique_ptr<modbus_t, ContextFree>;
using Map = std::unique_ptr<modbus_mapping_t, MapFree>;
using End = FrameReader::End;

// The device name is never opened: libmodbus writes its answers to the
// master we hand it, so the line settings the console chooses apply to its
// end only. Framing is ours (FrameReader): libmodbus's own reads a function
// it does not know as four bytes, and waits its response time-out before an
// exception for a bad count.
Context NewContext(int master_fd, int slave_id, bool trace) {
  Context ctx(modbus_new_rtu("/dev/ptmx", 9600, 'N', 8, 1));
  if (!ctx || modbus_set_slave(ctx.get(), slave_id) != 0 ||
      modbus_set_socket(ctx.get(), master_fd) != 0)
    return nullptr;
  // libmodbus's own account of each answer, on stdout, which main() points
  // at stderr once the ready line is out.
  modbus_set_debug(ctx.get(), trace);
  return ctx;
}

// The notation of libmodbus's trace: <XX> for each byte received.
void TraceFrame(const FrameReader::Frame& frame, const char* dropped) {
  for (std::uint8_t b : frame.bytes) std::printf("<%02X>", b);
  std::printf("\n");
  if (dropped) std::printf("dropped: %s\n", dropped);
}

// Why a frame gets no answer of any kind, or null when it is a request.
const char* Unusable(const FrameReader::Frame& frame) {
  switch (frame.end) {
    case End::kCut:
      return "cut short";
    case End::kOverlong:
      return "longer than a frame";
    default:
      return CheckValueHolds(frame.bytes.data(), frame.bytes.size()) ? nullptr : "bad check value";
  }
}

// A bad frame (wrong check value, cut short, noise) is the line's problem,
// not the device's: nothing is answered. A request for another slave is
// none of its business; a broadcast is carried out and never answered.
void Serve(modbus_t* ctx, modbus_mapping_t* map, int slave_id, const FrameReader::Frame& frame) {
  const std::uint8_t* req = frame.bytes.data();
  const std::size_t size = frame.bytes.size();
  if (req[0] != slave_id && req[0] != kBroadcast) return;
  if (std::uint8_t exception = RequestException(req, size)) {
    if (req[0] != kBroadcast) modbus_reply_exception(ctx, req, exception);
    return;
  }
  modbus_reply(ctx, req, static_cast<int>(size), map);  // silent for a broadcast
}

}  // namespace

int ServeModbus(int master_fd, int slave_id, bool trace, const StopSignals& stop) {
  Context ctx = NewContext(master_fd, slave_id, trace);
  Map map(NewRegisterMap());
  if (!ctx || !map) {
    std::fprintf(stderr, "quillary-vdev: libmodbus: %s\n", modbus_strerror(errno));
    return 1;
  }
  FrameReader reader(master_fd, stop);
  for (;;) {
    const FrameReader::Frame frame = reader.Next();
    if (frame.end == End::kStop) return 0;
    if (frame.end == End::kError) break;
    const char* dropped = Unusable(frame);
    if (trace) TraceFrame(frame, dropped);
    if (!dropped) {
      Serve(ctx.get(), map.get(), slave_id, frame);
      continue;
    }
    // What follows a bad frame without a pause belongs to it; a frame that
    // silence ended is followed by silence already.
    if (frame.end == End::kCut || frame.end == End::kSilence) continue;
    const End skipped = reader.SkipToSilence();
    if (skipped == End::kStop) return 0;
    if (skipped == End::kError) break;
  }
  std::fprintf(stderr, "quillary-vdev: pty: %s\n", modbus_strerror(errno));
  return 1;
}

}  // namespace vdev
