// Send throughput of TComm's WriteCommData on a pty against plain write()
// calls into the same kind of pty, in blocks of the largest size one call
// takes. One peer process reads the master end for both and checks every
// byte against the stream. Prints figures.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/throughput.h"
#include "platform/win/messages.h"
#include "serial/comm.h"
#include "tests/support/open_port.h"
#include "tests/support/pty_pair.h"

namespace {

constexpr std::size_t kBlock = 65535;  // WriteCommData's largest count
constexpr std::size_t kBlocks = 1024;
constexpr std::size_t kTotal = kBlock * kBlocks;
constexpr int kStallMs = 10000;

using bench::Clock;
using bench::MBps;
using bench::Median;
using bench::Seconds;

struct Tally {
  std::uint64_t received = 0;
  std::uint64_t lost = 0;  // missing, or arrived with another value
};

// The peer: on each byte on `go`, reads one whole stream from the master,
// then reports what came. A stall ends the round with what arrived.
[[noreturn]] void RunPeer(int master, int go, int done, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> buf(64u << 10);
  char c;
  while (read(go, &c, 1) == 1) {
    Tally t;
    std::uint64_t matching = 0;
    while (t.received < kTotal) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, kStallMs) != 1) break;
      const ssize_t n = read(master, buf.data(), std::min(buf.size(), kTotal - t.received));
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) matching += buf[i] == data[t.received + i];
      t.received += static_cast<std::uint64_t>(n);
    }
    t.lost = kTotal - matching;
    if (write(done, &t, sizeof t) != sizeof t) _exit(1);
  }
  _exit(0);
}

struct Peer {
  test_support::PtyPair pty;
  int go = -1;
  int done = -1;
  pid_t pid = -1;
  void Start() {
    if (write(go, "g", 1) != 1) std::perror("peer");
  }
  // Waits for the peer's report, delivering the window's messages meanwhile.
  Tally Report() {
    Tally t;
    for (;;) {
      pollfd p{done, POLLIN, 0};
      if (poll(&p, 1, 1) == 1) break;
      platform::PumpMessages(0);
    }
    if (read(done, &t, sizeof t) != sizeof t) std::perror("peer report");
    return t;
  }
};

Peer StartPeer(const std::vector<std::uint8_t>& data) {
  Peer peer;
  int go[2], done[2];
  if (pipe(go) != 0 || pipe(done) != 0) std::exit(1);
  peer.pid = fork();
  if (peer.pid == 0) {
    close(go[1]);
    close(done[0]);
    RunPeer(peer.pty.master(), go[0], done[1], data);
  }
  close(go[0]);
  close(done[1]);
  peer.go = go[1];
  peer.done = done[0];
  return peer;
}

struct Round {
  double seconds;
  Tally tally;
};

Round SendThroughComm(Peer& peer, const std::vector<std::uint8_t>& data) {
  serial::TComm comm(nullptr);
  comm.SetCommName(test_support::Wide(peer.pty.slave()));
  comm.SetOutx_XonXoffFlow(false);  // binary stream: no byte is a control character
  comm.SetInx_XonXoffFlow(false);
  comm.SetBaudRate(4000000);
  comm.StartComm();
  peer.Start();
  const auto start = Clock::now();
  for (std::size_t off = 0; off < kTotal; off += kBlock)
    if (!comm.WriteCommData(data.data() + off, static_cast<platform::WORD>(kBlock))) {
      std::fprintf(stderr, "WriteCommData refused the block at %zu\n", off);
      break;
    }
  Round r{0, peer.Report()};
  r.seconds = Seconds(start);
  comm.StopComm();
  platform::PumpMessages(0);
  return r;
}

Round SendPlain(Peer& peer, const std::vector<std::uint8_t>& data) {
  const int fd = open(peer.pty.slave().c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  peer.Start();
  const auto start = Clock::now();
  for (std::size_t off = 0; off < kTotal;) {
    const ssize_t n = write(fd, data.data() + off, std::min(kBlock, kTotal - off));
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  Round r{0, peer.Report()};
  r.seconds = Seconds(start);
  close(fd);
  return r;
}

void Print(int round, const char* what, const Round& r) {
  std::printf("round %d %-15s %llu bytes in %.3f s, %.1f MB/s, %s\n", round, what,
              static_cast<unsigned long long>(r.tally.received), r.seconds,
              MBps(r.tally.received, r.seconds),
              r.tally.lost == 0 ? "stream matches" : "STREAM DIFFERS");
}

}  // namespace

// Rounds alternate the two writers, so a burst of load elsewhere on the
// machine does not land on one side only; the last line gives medians.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto data = bench::RandomStream(kTotal, 20240602);
  Peer peer = StartPeer(data);
  std::vector<double> comm_rates, plain_rates;
  std::uint64_t lost = 0;

  for (int round = 1; round <= rounds; ++round) {
    const Round via_comm = SendThroughComm(peer, data);
    comm_rates.push_back(MBps(via_comm.tally.received, via_comm.seconds));
    lost += via_comm.tally.lost;
    Print(round, "WriteCommData:", via_comm);

    const Round plain = SendPlain(peer, data);
    plain_rates.push_back(MBps(plain.tally.received, plain.seconds));
    Print(round, "plain write:", plain);
  }

  close(peer.go);
  waitpid(peer.pid, nullptr, 0);
  const double a = Median(comm_rates);
  const double b = Median(plain_rates);
  std::printf("send: %.1f MB/s, plain write: %.1f MB/s, ratio %.2f, lost %llu\n", a, b, a / b,
              static_cast<unsigned long long>(lost));
  return lost == 0 ? 0 : 1;
}
