// Servers for the network port tests: a real ser2net on loopback serving a
// pty, a small scripted RFC 2217 server (libtelnet on the server side) and
// listeners that accept and stay silent or never accept at all. Every one
// picks a free loopback port and stops with the test.
#pragma once

#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    usleep(2000);
  }
  return true;
}

// A loopback listener on a port the kernel picked.
inline int Listen(int backlog, std::uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd, backlog) != 0)
    std::abort();
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// The same on ::1; -1 when the machine has no IPv6 loopback.
inline int Listen6(int backlog, std::uint16_t* port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin6_port);
  return fd;
}

// A port nobody listens on: bound and closed again.
inline std::uint16_t ClosedPort() {
  std::uint16_t port = 0;
  close(Listen(1, &port));
  return port;
}

inline std::string Url(const char* scheme, std::uint16_t port, const char* host = "127.0.0.1") {
  return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

// True when /proc/net/tcp lists a loopback listener on `port`.
inline bool Listening(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[16];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want) return true;
  }
  return false;
}

// A listener whose queue is full: new connections get no answer at all.
class BlackHole {
 public:
  BlackHole() {
    fd_ = Listen(0, &port_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    // Fill the accept queue until a connection hangs in its handshake.
    for (int i = 0; i < 16; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
      pollfd p{c, POLLOUT, 0};
      if (poll(&p, 1, 300) == 0) break;
    }
  }
  ~BlackHole() {
    for (int c : fillers_) close(c);
    close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// A raw TCP server that accepts one client, greets it at once and keeps the
// connection until it goes.
class GreetingServer {
 public:
  explicit GreetingServer(Bytes greeting) : greeting_(std::move(greeting)) {
    listen_fd_ = Listen(4, &port_);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~GreetingServer() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
    thread_.join();
    close(listen_fd_);
    close(wake_fd_);
  }
  std::string Url() const { return nettest::Url("tcp", port_); }

 private:
  void Run() {
    int conn = -1;
    for (;;) {
      pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {conn < 0 ? listen_fd_ : -1, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[0].revents & POLLIN) break;
      if (fds[1].revents & POLLIN) {
        conn = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) [[maybe_unused]]
          ssize_t n = send(conn, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
      }
    }
    if (conn >= 0) close(conn);
  }

  Bytes greeting_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Loopback listeners that never accept: a connection completes in the
// kernel and then hears nothing. A sampler reads the kernel's connection table
// and keeps the most connections that were established at once: opens that
// run side by side overlap there, opens one after the other do not.
class SilentListeners {
 public:
  explicit SilentListeners(int count) {
    for (int i = 0; i < count; ++i) {
      std::uint16_t port = 0;
      listeners_.push_back(Listen(16, &port));
      ports_.push_back(port);
    }
    sampler_ = std::thread([this] {
      while (!stop_) {
        Sample();
        usleep(1000);
      }
    });
  }
  ~SilentListeners() {
    stop_ = true;
    sampler_.join();
    for (int fd : listeners_) close(fd);
  }
  SilentListeners(const SilentListeners&) = delete;
  SilentListeners& operator=(const SilentListeners&) = delete;

  std::uint16_t port(std::size_t i) const { return ports_[i]; }
  int MostAtOnce() const { return most_; }
  // Connections seen in all, each by its client's address.
  int Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
  }

 private:
  // Our ends of the connections made to the listeners, in /proc/net/tcp:
  // the local address is a listener's, the state 01 (established).
  void Sample() {
    std::vector<std::string> ours;
    for (std::uint16_t port : ports_) {
      char local[32];
      std::snprintf(local, sizeof local, "0100007F:%04X", port);
      ours.push_back(local);
    }
    std::ifstream in("/proc/net/tcp");
    std::string line;
    // By client: the table is read in pieces, and a busy one may list a
    // connection twice.
    std::vector<std::string> established;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state != "01" || std::find(ours.begin(), ours.end(), local) == ours.end()) continue;
      if (std::find(established.begin(), established.end(), remote) == established.end())
        established.push_back(remote);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& client : established)
      if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
        clients_.push_back(client);
    if (static_cast<int>(established.size()) > most_) most_ = static_cast<int>(established.size());
  }

  std::vector<int> listeners_;
  std::vector<std::uint16_t> ports_;
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::mutex mutex_;
  std::vector<std::string> clients_;
  std::thread sampler_;
};

// ser2net 4 in the foreground with its own configuration and pid file.
class Ser2net {
 public:
  // Raw TCP, plain Telnet (which refuses the COM-PORT-OPTION) or RFC 2217.
  enum class Accepter { kRaw, kTelnet, kRfc2217 };

  Ser2net(const std::string& device, bool rfc2217)
      : Ser2net(device, rfc2217 ? Accepter::kRfc2217 : Accepter::kRaw) {}
  // A banner, when given, is what ser2net sends each client first.
  Ser2net(const std::string& device, Accepter accepter, const std::string& banner = "")
      : rfc2217_(accepter != Accepter::kRaw) {
    static const char* const kAccepters[] = {"tcp,", "telnet,tcp,", "telnet(rfc2217),tcp,"};
    char tmpl[] = "/tmp/quillary-ser2net-XXXXXX";
    dir_ = mkdtemp(tmpl);
    port_ = ClosedPort();
    std::ofstream cfg(dir_ + "/ser2net.yaml");
    cfg << "%YAML 1.1\n---\nconnection: &port\n"
        << "  accepter: " << kAccepters[static_cast<int>(accepter)] << "127.0.0.1," << port_
        << "\n  connector: serialdev," << device << ",9600n81,local\n"
        << "  options:\n    kickolduser: false\n";
    if (!banner.empty()) cfg << "    banner: \"" << banner << "\"\n";
    cfg.close();
    pid_ = fork();
    if (pid_ == 0) {
      int log = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, 1);
      dup2(log, 2);
      execl("/usr/sbin/ser2net", "ser2net", "-n", "-u", "-c", (dir_ + "/ser2net.yaml").c_str(),
            "-P", (dir_ + "/pid").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    WaitFor([&] { return Listening(port_) || Exited() || NoAddress(); });
    started_ = Listening(port_) && !Exited();
    if (!started_) Kill(SIGTERM);
  }
  ~Ser2net() {
    Kill(SIGTERM);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool Started() { return started_ && !Exited(); }
  // ser2net resolves its own listening address with AI_ADDRCONFIG, which
  // finds none on a machine whose only configured interface is loopback.
  bool CannotListenHere() { return !started_ && NoAddress(); }
  std::uint16_t port() const { return port_; }
  std::string Url() const { return nettest::Url(rfc2217_ ? "rfc2217" : "tcp", port_); }
  // A server that outlives the signal by 5 s is killed outright, so no test
  // waits on it for ever.
  void Kill(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    if (!WaitFor([&] { return Exited(); }, 5)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  bool NoAddress() const {
    std::ifstream log(dir_ + "/log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find("Unable to find a valid name") != std::string::npos;
  }
  // Reaps it once; its PID is then no longer ours to signal.
  bool Exited() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
  bool rfc2217_;
};

// A scripted RFC 2217 server for one connection at a time. By default it
// answers each COM-PORT-OPTION request with the value asked; `answer` can
// change that (nullopt: stay silent). The test can push notifications, data
// or raw bytes, and drop the connection.
class ComPortServer {
 public:
  using Answer = std::function<std::optional<Bytes>(const Bytes& request)>;

  explicit ComPortServer(int family = AF_INET) {
    listen_fd_ = family == AF_INET6 ? Listen6(4, &port_) : Listen(4, &port_);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~ComPortServer() {
    stop_ = true;
    Wake();
    thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    close(wake_fd_);
  }

  std::string Url() const { return nettest::Url("rfc2217", port_); }
  std::uint16_t port() const { return port_; }
  bool Listening() const { return listen_fd_ >= 0; }
  void SetAnswer(Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(a);
  }
  // Raw bytes sent the moment a connection is accepted, before the server
  // reads anything: Telnet commands, data, or both.
  void SetGreeting(Bytes raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = std::move(raw);
  }
  // Requests seen, payloads after IAC SB 44.
  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  bool HasRequest(const Bytes& r) {
    for (const Bytes& b : Requests())
      if (b == r) return true;
    return false;
  }
  Bytes Data() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }
  int Connections() const { return connections_; }
  void SendComPort(const Bytes& payload) {
    Queue([this, payload] { Sub(payload); });
  }
  void SendData(const Bytes& data) {
    Queue([this, data] {
      telnet_send(telnet_, reinterpret_cast<const char*>(data.data()), data.size());
    });
  }
  void SendRaw(const Bytes& raw) {
    Queue([this, raw] { Out(raw.data(), raw.size()); });
  }
  void Drop() {
    Queue([this] { CloseConnection(); });
  }
  // The default answer: the value asked; a query (value 0) gets 9600 8N1,
  // no flow.
  static std::optional<Bytes> Echo(Bytes req) {
    static const std::uint8_t kCurrent[] = {0, 0, 8, 1, 1, 0};
    static const std::uint8_t kControl[] = {1, 0, 0, 0, 0, 0, 0, 8, 0, 0, 11, 0, 0, 14};
    if (req[0] == 11) return std::nullopt;  // modem-state mask: ser2net does not answer either
    if (req[0] == 1 && req.size() == 5 && req[1] == 0 && req[2] == 0 && req[3] == 0 && req[4] == 0)
      req = {1, 0, 0, 0x25, 0x80};
    else if (req[0] >= 2 && req[0] <= 4 && req.size() == 2 && req[1] == 0)
      req[1] = kCurrent[req[0]];
    else if (req[0] == 5 && req.size() == 2 && req[1] < sizeof kControl && kControl[req[1]])
      req[1] = kControl[req[1]];
    req[0] = static_cast<std::uint8_t>(req[0] + 100);
    return req;
  }

 private:
  void Queue(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(f));
    Wake();
  }
  void Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  }
  void Out(const void* p, std::size_t n) {
    if (conn_ >= 0) [[maybe_unused]]
      ssize_t w = send(conn_, p, n, MSG_NOSIGNAL);
  }
  void Sub(const Bytes& payload) {
    telnet_subnegotiation(telnet_, 44, reinterpret_cast<const char*>(payload.data()),
                          payload.size());
  }
  void CloseConnection() {
    if (conn_ < 0) return;
    close(conn_);
    conn_ = -1;
    telnet_free(telnet_);
    telnet_ = nullptr;
  }
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
    static_cast<ComPortServer*>(self)->Handle(*ev);
  }
  void Handle(const telnet_event_t& ev) {
    if (ev.type == TELNET_EV_SEND) return Out(ev.data.buffer, ev.data.size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (ev.type == TELNET_EV_DATA) {
      data_.insert(data_.end(), ev.data.buffer, ev.data.buffer + ev.data.size);
    } else if (ev.type == TELNET_EV_SUBNEGOTIATION && ev.sub.telopt == 44 && ev.sub.size > 0) {
      Bytes req(ev.sub.buffer, ev.sub.buffer + ev.sub.size);
      requests_.push_back(req);
      std::optional<Bytes> reply = answer_ ? answer_(req) : Echo(req);
      if (reply) pending_replies_.push_back(*reply);
    }
  }
  void Run() {
    static const telnet_telopt_t opts[] = {{0, TELNET_WILL, TELNET_DO},
                                           {3, TELNET_WILL, TELNET_DO},
                                           {44, TELNET_WONT, TELNET_DO},
                                           {-1, 0, 0}};
    while (!stop_) {
      pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {conn_, POLLIN, 0}};
      poll(fds, 3, 100);
      if (fds[0].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t n = read(wake_fd_, &v, sizeof v);
      }
      if ((fds[1].revents & POLLIN) && conn_ < 0) {
        conn_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        telnet_ = telnet_init(opts, &ComPortServer::OnEvent, 0, this);
        Bytes greeting;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          greeting = greeting_;
        }
        Out(greeting.data(), greeting.size());
        ++connections_;
      }
      if (conn_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t n = recv(conn_, buf, sizeof buf, 0);
        if (n <= 0)
          CloseConnection();
        else
          telnet_recv(telnet_, buf, static_cast<std::size_t>(n));
      }
      std::vector<std::function<void()>> jobs;
      std::vector<Bytes> replies;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs.swap(jobs_);
        replies.swap(pending_replies_);
      }
      if (!telnet_) continue;
      for (const Bytes& r : replies) Sub(r);
      for (auto& job : jobs)
        if (telnet_) job();
    }
    CloseConnection();
  }

  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  int conn_ = -1;               // the server thread's
  telnet_t* telnet_ = nullptr;  // the server thread's
  std::mutex mutex_;
  Answer answer_;
  Bytes greeting_;
  std::vector<Bytes> requests_;
  std::vector<Bytes> pending_replies_;
  Bytes data_;
  std::vector<std::function<void()>> jobs_;
  std::thread thread_;
};

}  // namespace nettest
