/*
 * Opens a TCP connection within a deadline, and gives up early once a wake descriptor becomes
 * readable. ConnectTcp resolves the host, then tries the addresses one after another on
 * non-blocking sockets until one connects; ConfigureOpenSocket sets the options for an open one.
 * The same deadline covers both stages, so a slow lookup leaves less time for connecting. The wake
 * descriptor is polled but not read here, so its signal stays visible to later checks.
 */
#include "platform/net/detail/socket_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/detail/unique_fd.h"

namespace platform::detail {

namespace {

// Keepalive times are in seconds, the user timeout in milliseconds: a first probe after 20 s of
// silence, then one every 5 s.
constexpr int kKeepIdleS = 20;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 4;
constexpr unsigned kUserTimeoutMs = 45000;

struct Address {
  int family;
  sockaddr_storage addr;
  socklen_t len;
};

std::vector<Address> Collect(addrinfo* list) {
  std::vector<Address> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    Address a{ai->ai_family, {}, static_cast<socklen_t>(ai->ai_addrlen)};
    std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
    out.push_back(a);
  }
  return out;
}

int Lookup(const std::string& host, std::uint16_t port, int flags, std::vector<Address>* out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc == 0) {
    *out = Collect(list);
    freeaddrinfo(list);
  }
  return rc;
}

// getaddrinfo cannot be interrupted, so a name goes to a helper thread that
// is left to finish on its own when the deadline passes first.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<Address> result;
};

bool Woken(int wake_fd) {
  pollfd p{wake_fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline, int wake_fd,
             std::vector<Address>* out) {
  // A literal address needs no name service, so it is settled here without a thread.
  if (Lookup(host, port, AI_NUMERICHOST, out) == 0) return true;
  // Owned jointly with the helper, which can therefore still store its result after this caller
  // has gone.
  auto pending = std::make_shared<PendingLookup>();
  std::thread([pending, host, port] {
    std::vector<Address> result;
    Lookup(host, port, AI_ADDRCONFIG, &result);
    // Locked only after the lookup, so a slow one does not hold up the caller's wait.
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->result = std::move(result);
    pending->done = true;
    pending->done_cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(pending->mutex);
  while (!pending->done && Clock::now() < deadline && !Woken(wake_fd)) {
    // The condition variable cannot watch a descriptor, so the wait is cut into slices of at most
    // 20 ms, with wake_fd checked between them.
    auto slice = std::min(deadline, Clock::now() + Millis(20));
    pending->done_cv.wait_until(lock, slice, [&] { return pending->done; });
  }
  if (!pending->done) return false;
  *out = std::move(pending->result);
  return !out->empty();
}

int TimeLeftMs(Clock::time_point deadline) {
  // Rounded up: 0.3 ms left gives 1, so the deadline is not taken as passed too soon.
  auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// 1 connected, 0 failed, -1 woken.
int ConnectOne(int fd, const Address& a, Clock::time_point deadline, int wake_fd) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) return 1;
  if (errno != EINPROGRESS) return 0;
  for (;;) {
    int left = TimeLeftMs(deadline);
    if (left == 0) return 0;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    int rc = poll(fds, 2, left);
    // A signal only interrupts the wait; the loop goes round with the time left computed afresh.
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return 0;
    if (fds[1].revents & POLLIN) return -1;
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0 ? 1 : 0;
  }
}

}  // namespace

int ConnectTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline, int wake_fd,
               DWORD* error) {
  *error = ERROR_FILE_NOT_FOUND;
  std::vector<Address> addresses;
  if (!Resolve(host, port, deadline, wake_fd, &addresses)) {
    // Resolve returns false for a wake, a time-out and a failed lookup alike, so the wake is
    // tested again to pick the error.
    if (Woken(wake_fd)) *error = ERROR_OPERATION_ABORTED;
    return -1;
  }
  for (const Address& a : addresses) {
    UniqueFd fd(socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.Valid()) continue;
    int rc = ConnectOne(fd.Get(), a, deadline, wake_fd);
    if (rc == 1) return fd.Release();
    if (rc < 0) {
      *error = ERROR_OPERATION_ABORTED;
      return -1;
    }
  }
  return -1;
}

void ConfigureOpenSocket(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

}  // namespace platform::detail
