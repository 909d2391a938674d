// How long the device waits for the next byte of a frame before it drops
// the frame and listens for a new one.
#pragma once

#include <chrono>

namespace vdev {

// 3.5 characters at the rate the console set on its end of the pty, and
// never under 20 ms: the console pauses 2 ms after every byte, about 6 ms
// on a loaded machine, and a shorter wait would cut its frames apart.
std::chrono::microseconds FrameGapTimeout(int master_fd);

}  // namespace vdev
