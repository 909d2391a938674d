/*
 * Sends back whatever arrives on the pty master, in one loop that waits, reads, optionally traces
 * and writes. A chunk is written out completely before the next read, so one buffer is enough and
 * the order of bytes is kept. Both waits also watch the stop signals, so the loop can be ended
 * even while a write is held up.
 */
#include "tools/vdev/echo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vdev {

namespace {

enum class Step { kDone, kStop, kFailed };

// Blocks (stop signals aside) while the console leaves its input unread.
Step WriteAll(int fd, const unsigned char* data, ssize_t size, const StopSignals& stop) {
  while (size > 0) {
    ssize_t n = write(fd, data, static_cast<size_t>(size));
    if (n > 0) {
      data += n;
      size -= n;
      continue;
    }
    // EAGAIN and EINTR lose nothing: data and size already stand past what was written, so the
    // next attempt resumes there.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Step::kFailed;
    Wake wake = WaitFor(fd, POLLOUT, stop);
    if (wake != Wake::kReady) return wake == Wake::kStop ? Step::kStop : Step::kFailed;
  }
  return Step::kDone;
}

// The same notation as libmodbus's trace: <XX> in, [XX] out.
void Trace(const unsigned char* data, ssize_t size) {
  // Runs before the write, so the second line shows what is about to be sent.
  for (ssize_t i = 0; i < size; ++i) std::fprintf(stderr, "<%02X>", data[i]);
  std::fputc('\n', stderr);
  for (ssize_t i = 0; i < size; ++i) std::fprintf(stderr, "[%02X]", data[i]);
  std::fputc('\n', stderr);
}

}  // namespace

int ServeEcho(int master_fd, bool trace, const StopSignals& stop) {
  unsigned char buffer[4096];
  for (;;) {
    Wake wake = WaitFor(master_fd, POLLIN, stop);
    if (wake == Wake::kStop) return 0;
    if (wake == Wake::kError) break;
    ssize_t n = read(master_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    if (trace) Trace(buffer, n);
    Step step = WriteAll(master_fd, buffer, n, stop);
    if (step == Step::kStop) return 0;
    if (step == Step::kFailed) break;
  }
  std::fprintf(stderr, "quillary-vdev: pty: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace vdev
