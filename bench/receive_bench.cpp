// Receive throughput of TComm on a pty against a plain read() loop fed by
// the same peer process, and the send rate of WriteCommData; then the same
// flood through ser2net on loopback, TComm on its RFC 2217 port against a
// client reading that port's socket without any Telnet decoding. Prints
// figures.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/throughput.h"
#include "platform/testing/sockets.h"
#include "platform/win/messages.h"
#include "serial/comm.h"
#include "tests/platform/net_servers.h"
#include "tests/support/open_port.h"
#include "tests/support/pty_pair.h"

namespace {

constexpr std::size_t kFloodBytes = 64u << 20;
constexpr std::size_t kPeerWrite = 64u << 10;
constexpr auto kStall = std::chrono::seconds(10);

using bench::Clock;
using bench::MBps;
using bench::Median;
using bench::Seconds;

// Compares what arrives, in order, with the expected stream.
struct Checker {
  const std::vector<std::uint8_t>* expected;
  std::size_t received = 0;
  std::size_t matching = 0;
  void Take(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n && received + i < expected->size(); ++i)
      matching += p[i] == (*expected)[received + i];
    received += n;
  }
  std::size_t Lost() const { return expected->size() - matching; }
};

// The peer: floods the whole stream into the master once per byte on `go`.
void RunPeer(int master, int go, const std::vector<std::uint8_t>& data) {
  char c;
  while (read(go, &c, 1) == 1) {
    for (std::size_t off = 0; off < data.size();) {
      const ssize_t n = write(master, data.data() + off, std::min(kPeerWrite, data.size() - off));
      if (n <= 0) _exit(1);
      off += static_cast<std::size_t>(n);
    }
  }
  _exit(0);
}

struct Peer {
  test_support::PtyPair pty;
  int go = -1;
  pid_t pid = -1;
  void Flood() {
    if (write(go, "g", 1) != 1) std::perror("peer");
  }
};

Peer StartPeer(const std::vector<std::uint8_t>& data) {
  Peer peer;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) std::exit(1);  // ser2net must not hold it
  peer.pid = fork();
  if (peer.pid == 0) {
    close(pipefd[1]);
    RunPeer(peer.pty.master(), pipefd[0], data);
  }
  close(pipefd[0]);
  peer.go = pipefd[1];
  return peer;
}

double ReceiveThroughComm(serial::TComm& comm, Peer& peer, Checker& check) {
  comm.SetOnReceiveData([&](serial::TObject*, void* buffer, platform::WORD length) {
    check.Take(static_cast<const std::uint8_t*>(buffer), length);
  });
  const auto start = Clock::now();
  peer.Flood();
  auto last = Clock::now();
  while (check.received < kFloodBytes && Clock::now() - last < kStall)
    if (platform::PumpMessages(100) > 0) last = Clock::now();
  const double s = Seconds(start);
  comm.SetOnReceiveData({});
  return s;
}

double ReceivePlain(Peer& peer, Checker& check) {
  const int fd = open(peer.pty.slave().c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  std::vector<std::uint8_t> buf(64u << 10);
  const auto start = Clock::now();
  peer.Flood();
  while (check.received < kFloodBytes) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    check.Take(buf.data(), static_cast<std::size_t>(n));
  }
  const double s = Seconds(start);
  close(fd);
  return s;
}

// Bytes reaching the master per second when handed over in `chunk`-byte calls.
double SendRate(serial::TComm& comm, int master, std::size_t total, std::size_t chunk) {
  std::atomic<std::size_t> got{0};
  std::thread reader([&] {
    std::vector<char> buf(64u << 10);
    while (got < total) {
      const ssize_t n = read(master, buf.data(), buf.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
  std::vector<std::uint8_t> data(chunk, 0x5A);
  const auto start = Clock::now();
  for (std::size_t sent = 0; sent < total; sent += chunk)
    if (!comm.WriteCommData(data.data(), static_cast<platform::WORD>(chunk))) break;
  while (got < total && Seconds(start) < 60) platform::PumpMessages(10);
  const double s = Seconds(start);
  reader.join();
  return MBps(got, s);
}

void OpenForFlood(serial::TComm& comm, const std::string& slave) {
  comm.SetCommName(test_support::Wide(slave));
  comm.SetOutx_XonXoffFlow(false);  // binary stream: no byte is a control character
  comm.SetInx_XonXoffFlow(false);
  comm.SetBaudRate(4000000);
  comm.StartComm();
}

// A client that only asks for the same options and line settings as the
// TComm rounds, so ser2net sets the pty up alike (XON/XOFF off keeps the
// tty's fast path), and waits for the rate's answer (the device is open
// then); afterwards it counts raw socket bytes without decoding them. The
// stream carries doubled 0xFF bytes, so it ends when the socket goes quiet;
// the time taken is that of the last byte. -1 when ser2net refused.
double ReceivePlainSocket(std::uint16_t port, Peer& peer, std::size_t* bytes) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
  platform::testing::ConfigureLikeAPort(fd);  // the same socket options as the port's
  const std::uint8_t hello[] = {
      255, 251, 44, 255, 251, 0,   255, 253, 0,   255, 251, 3,    255,  253,  3,  // options
      255, 250, 44, 2,   8,   255, 240, 255, 250, 44,  3,   1,    255,  240,      // 8, none
      255, 250, 44, 4,   1,   255, 240, 255, 250, 44,  5,   1,    255,  240,      // 1, no flow
      255, 250, 44, 5,   14,  255, 240, 255, 250, 44,  1,   0x00, 0x3D, 0x09, 0x00, 255, 240};
  if (write(fd, hello, sizeof hello) != sizeof hello) std::exit(1);
  std::vector<std::uint8_t> buf(64u << 10);
  const std::uint8_t answer[] = {255, 250, 44, 101};
  std::vector<std::uint8_t> seen;
  while (std::search(seen.begin(), seen.end(), answer, answer + 4) == seen.end()) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) {
      close(fd);
      return -1;
    }
    seen.insert(seen.end(), buf.begin(), buf.begin() + n);
  }
  *bytes = 0;
  const auto start = Clock::now();
  auto last = start;
  peer.Flood();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int quiet_ms = *bytes >= kFloodBytes ? 1000 : 10000;
    if (poll(&p, 1, quiet_ms) <= 0) break;
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    *bytes += static_cast<std::size_t>(n);
    last = Clock::now();
  }
  close(fd);
  return std::chrono::duration<double>(last - start).count();
}

// The flood from a pty behind ser2net's RFC 2217 port on loopback, through
// TComm and through a plain socket reader, in alternating rounds.
std::size_t NetworkRounds(int rounds, const std::vector<std::uint8_t>& data) {
  Peer peer = StartPeer(data);
  const int probe = open(peer.pty.slave().c_str(), O_RDWR | O_NOCTTY);  // keeps the pty's settings
  nettest::Ser2net server(peer.pty.slave(), true);
  if (!server.Started()) {
    std::printf("ser2net did not start\n");
    std::exit(1);
  }
  std::vector<double> comm_rates, plain_rates;
  std::size_t lost = 0;
  for (int round = 1; round <= rounds; ++round) {
    serial::TComm comm(nullptr);
    // ser2net may still be releasing the device from the previous client.
    for (int tries = 0;; ++tries) {
      try {
        OpenForFlood(comm, server.Url());
        break;
      } catch (const serial::ECommsError&) {
        if (tries == 50) throw;
        usleep(100000);
      }
    }
    Checker via_comm{&data};
    const double comm_s = ReceiveThroughComm(comm, peer, via_comm);
    comm_rates.push_back(MBps(via_comm.received, comm_s));
    lost += via_comm.Lost();
    std::printf("round %d rfc2217:    %zu bytes in %.3f s, %.1f MB/s, %s\n", round,
                via_comm.received, comm_s, comm_rates.back(),
                via_comm.Lost() == 0 ? "stream matches" : "STREAM DIFFERS");
    comm.StopComm();
    platform::PumpMessages(0);

    std::size_t raw = 0;
    double plain_s = -1;
    for (int tries = 0; plain_s < 0 && tries < 50; ++tries) {
      if (tries) usleep(100000);
      plain_s = ReceivePlainSocket(server.port(), peer, &raw);
    }
    plain_rates.push_back(MBps(kFloodBytes, plain_s));
    std::printf("round %d socket:     %zu bytes in %.3f s, %.1f MB/s\n", round, raw, plain_s,
                plain_rates.back());
  }
  close(peer.go);
  waitpid(peer.pid, nullptr, 0);
  close(probe);
  const double a = Median(comm_rates);
  const double b = Median(plain_rates);
  std::printf(
      "receive over rfc2217: %.1f MB/s, plain socket read: %.1f MB/s, ratio %.2f, lost %zu\n", a, b,
      a / b, lost);
  return lost;
}

}  // namespace

// Rounds alternate the two readers, so a burst of load elsewhere on the
// machine does not land on one side only; the last line gives medians.
// `receive_bench [ROUNDS] [net]`: with "net", only the network rounds.
int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto data = bench::RandomStream(kFloodBytes, 20240601);
  if (argc > 2 && std::string(argv[2]) == "net") return NetworkRounds(rounds, data) == 0 ? 0 : 1;
  Peer peer = StartPeer(data);
  std::vector<double> comm_rates, plain_rates;
  std::size_t lost = 0;

  for (int round = 1; round <= rounds; ++round) {
    serial::TComm comm(nullptr);
    OpenForFlood(comm, peer.pty.slave());
    Checker via_comm{&data};
    const double comm_s = ReceiveThroughComm(comm, peer, via_comm);
    comm_rates.push_back(MBps(via_comm.received, comm_s));
    lost += via_comm.Lost();
    std::printf("round %d TComm:      %zu bytes in %.3f s, %.1f MB/s, %s\n", round,
                via_comm.received, comm_s, comm_rates.back(),
                via_comm.Lost() == 0 ? "stream matches" : "STREAM DIFFERS");
    if (round == 1) {
      const double one = SendRate(comm, peer.pty.master(), 200000, 1);
      const double big = SendRate(comm, peer.pty.master(), 16u << 20, 4096);
      std::printf("send:       1-byte calls %.2f MB/s, 4096-byte calls %.1f MB/s\n", one, big);
    }
    comm.StopComm();
    platform::PumpMessages(0);

    Checker plain{&data};
    const double plain_s = ReceivePlain(peer, plain);
    plain_rates.push_back(MBps(plain.received, plain_s));
    std::printf("round %d plain read: %zu bytes in %.3f s, %.1f MB/s, %s\n", round, plain.received,
                plain_s, plain_rates.back(),
                plain.Lost() == 0 ? "stream matches" : "STREAM DIFFERS");
  }

  close(peer.go);
  waitpid(peer.pid, nullptr, 0);
  const double a = Median(comm_rates);
  const double b = Median(plain_rates);
  std::printf("receive: %.1f MB/s, plain read: %.1f MB/s, ratio %.2f, lost %zu\n", a, b, a / b,
              lost);

  const std::size_t net_lost = NetworkRounds(rounds, data);
  return lost == 0 && net_lost == 0 ? 0 : 1;
}
