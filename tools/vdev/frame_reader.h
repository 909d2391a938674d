// Requests off the pty master, one at a time. A request of a function the
// device serves ends when its length is reached, so it is answered at once;
// any other ends at the line's silence. Bytes that come after a request's
// end begin the next one.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/vdev/stop_signals.h"

namespace vdev {

class FrameReader {
 public:
  enum class End {
    kLength,    // the request's own length reached
    kSilence,   // a function the device does not serve, then silence
    kCut,       // silence before the request's length was reached
    kOverlong,  // more than an RTU frame can hold, still going
    kStop,      // a stop signal
    kError,     // the pty failed
  };
  struct Frame {
    End end;
    std::vector<std::uint8_t> bytes;
  };

  FrameReader(int fd, const StopSignals& stop) : fd_(fd), stop_(stop) {}

  // Waits for the first byte as long as it takes. The silence that ends a
  // frame (FrameGapTimeout) is taken once that byte is there: the console
  // may change its rate at any time.
  Frame Next();
  // Drops what comes until the line has been silent that long: after a
  // frame that made no sense, the next one starts after a pause.
  End SkipToSilence();

 private:
  Frame Take(End end, std::size_t size);
  // Appends what is waiting; false when the pty failed.
  bool ReadMore();

  int fd_;
  const StopSignals& stop_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace vdev
