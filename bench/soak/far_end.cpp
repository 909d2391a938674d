#include "bench/soak/far_end.h"

#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bench/soak/keyed_stream.h"
#include "bench/soak/stream_check.h"

namespace soak {

namespace {

constexpr std::size_t kChunk = 4096;
constexpr int kPollMs = 20;  // how soon a thread sees the stop request

// Before the port opens the slave, and after it closes it, the master
// reports a hang-up at once: wait instead of spinning.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  if (poll(&p, 1, kPollMs) <= 0) return false;
  if (p.revents & events) return true;
  usleep(1000);
  return false;
}

}  // namespace

FarEnd::FarEnd(std::uint64_t in_key, std::uint64_t out_key)
    : in_key_(in_key),
      out_key_(out_key),
      pty_(test_support::PtyPair::Slave::kClosed, test_support::PtyPair::Master::kNonBlocking) {
  // A line made raw, as socat and the virtual device make theirs: closing the
  // port gives it back these settings, and a cooked line would echo the
  // stream still arriving into what this end reads.
  termios t{};
  if (tcgetattr(pty_.master(), &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(pty_.master(), TCSANOW, &t);
  }
}

FarEnd::~FarEnd() {
  CloseMaster();
}

void FarEnd::Start(std::uint64_t in_bytes) {
  stop_ = false;
  writer_ = std::thread([this, in_bytes] { WriteLoop(in_bytes); });
  reader_ = std::thread([this] { ReadLoop(); });
}

void FarEnd::Stop() {
  stop_ = true;
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
}

void FarEnd::CloseMaster() {
  Stop();
  pty_.CloseMaster();
}

void FarEnd::WriteLoop(std::uint64_t in_bytes) {
  KeyedStream stream(in_key_);
  std::vector<std::uint8_t> chunk(kChunk);
  std::size_t pending = 0, offset = 0;
  while (!stop_ && (written_ < in_bytes || pending > 0)) {
    if (pending == 0) {
      pending = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, in_bytes - written_));
      stream.Fill(chunk.data(), pending);
      offset = 0;
    }
    const ssize_t n = write(pty_.master(), chunk.data() + offset, pending);
    if (n > 0) {
      offset += static_cast<std::size_t>(n);
      pending -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    } else {
      WaitFor(pty_.master(), POLLOUT);
    }
  }
}

void FarEnd::ReadLoop() {
  StreamCheck check(out_key_);
  std::vector<std::uint8_t> buffer(64 << 10);
  while (!stop_) {
    const ssize_t n = read(pty_.master(), buffer.data(), buffer.size());
    if (n <= 0) {
      WaitFor(pty_.master(), POLLIN);
      continue;
    }
    if (allow_gap_.exchange(false)) check.AllowGap();
    check.Take(buffer.data(), static_cast<std::size_t>(n));
    wrong_ = check.wrong();
    skipped_ = check.skipped();
    received_ = check.received();
  }
}

}  // namespace soak
