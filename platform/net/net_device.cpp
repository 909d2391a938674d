#include "platform/net/detail/net_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/device/detail/dcb_termios.h"
#include "platform/net/detail/socket_connect.h"

namespace platform::detail {

namespace {

constexpr std::size_t kRxCapacity = 256u << 10;
constexpr std::size_t kTxCapacity = 64u << 10;
constexpr std::size_t kReadChunk = 64u << 10;
constexpr std::size_t kMinRead = 1024;
constexpr std::size_t kWireChunk = 16u << 10;
// Telnet replies pile up only when the server floods and does not read.
constexpr std::size_t kControlLimit = 64u << 10;
// A busy ser2net port accepts, says so and closes at once.
constexpr Millis kRawGrace{300};
constexpr Millis kAnswerWait{1000};
// Purges kept for their late answers when a server stops answering.
constexpr std::size_t kPurgeMemory = 16;

}  // namespace

std::unique_ptr<NetDevice> NetDevice::Start(const NetUrl& url, Clock::time_point deadline) {
  std::unique_ptr<NetDevice> device(new NetDevice(url, deadline));
  device->thread_ = std::thread([d = device.get()] { d->Run(); });
  return device;
}

NetDevice::NetDevice(const NetUrl& url, Clock::time_point deadline)
    : url_(url),
      telnet_(url.scheme == NetScheme::kRfc2217),
      deadline_(deadline),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      rx_(kRxCapacity),
      tx_(kTxCapacity),
      sink_(&ctl_),
      applied_(DefaultDcb()) {
  if (telnet_) link_ = std::make_unique<TelnetLink>(static_cast<TelnetLink::Handler&>(*this));
}

NetDevice::~NetDevice() {
  Close();
  close(wake_fd_);
}

void NetDevice::Close() {
  {
    Lock lock(mutex_);
    if (closed_) return;
    closed_ = stop_ = true;
    cv_.notify_all();
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

DWORD NetDevice::WaitOpen() {
  Lock lock(mutex_);
  // The I/O thread keeps the deadline; this only guards against it stalling.
  cv_.wait_until(lock, deadline_ + Millis(500),
                 [&] { return phase_ != Phase::kConnecting || closed_; });
  if (phase_ == Phase::kConnecting) Fail(ERROR_GEN_FAILURE);
  return phase_ == Phase::kOpen ? ERROR_SUCCESS : open_error_;
}

void NetDevice::Wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void NetDevice::Kick() {
  if (kick_) kick_();
}

void NetDevice::Fail(DWORD error) {
  if (phase_ != Phase::kConnecting) return;
  phase_ = Phase::kFailed;
  open_error_ = error;
  cv_.notify_all();
}

void NetDevice::Lost() {
  if (phase_ == Phase::kConnecting) return Fail(ERROR_ACCESS_DENIED);
  if (gone_) return;
  gone_ = true;
  Kick();
  cv_.notify_all();
}

// --- The I/O thread ----------------------------------------------------------

void NetDevice::Run() {
  if (Connect()) {
    Lock lock(mutex_);
    Serve(lock);
  }
  if (sock_ >= 0) close(sock_);
}

bool NetDevice::Connect() {
  DWORD error = ERROR_SUCCESS;
  int fd = ConnectTcp(url_.host, url_.port, deadline_, wake_fd_, &error);
  Lock lock(mutex_);
  if (fd < 0) {
    Fail(error);
    return false;
  }
  sock_ = fd;
  ConfigureOpenSocket(fd);
  if (telnet_)
    link_->Start();
  else
    grace_end_ = std::min(Clock::now() + kRawGrace, deadline_);
  return true;
}

short NetDevice::Wanted() const {
  short want = 0;
  if (rx_.space() >= kMinRead) want |= POLLIN;
  bool data = !tx_.empty() && !suspended_ && phase_ == Phase::kOpen;
  if (wire_pos_ < wire_.size() || !ctl_.empty() || data) want |= POLLOUT;
  return want;
}

int NetDevice::PollTimeout() const {
  if (phase_ != Phase::kConnecting) return -1;
  Clock::time_point at = grace_end_ ? std::min(*grace_end_, deadline_) : deadline_;
  auto ms = std::chrono::ceil<Millis>(at - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

void NetDevice::Serve(Lock& lock) {
  while (!stop_ && !gone_ && phase_ != Phase::kFailed) {
    short want = Wanted();
    rx_starved_ = !(want & POLLIN);
    // With no room and nothing to send, a hang-up would wake poll in a loop.
    pollfd fds[2] = {{want ? sock_ : -1, want, 0}, {wake_fd_, POLLIN, 0}};
    int timeout = PollTimeout();
    lock.unlock();
    int rc = poll(fds, 2, timeout);
    if (fds[1].revents & POLLIN) {
      std::uint64_t drained;
      [[maybe_unused]] ssize_t n = read(wake_fd_, &drained, sizeof drained);
    }
    lock.lock();
    if (stop_) break;
    short got = rc > 0 ? fds[0].revents : 0;
    if (got & (POLLIN | POLLHUP | POLLERR)) ReadSocket(lock);
    if (!gone_ && phase_ != Phase::kFailed && (got & POLLOUT)) WriteSocket();
    if (phase_ == Phase::kConnecting) {
      auto now = Clock::now();
      if (grace_end_ && now >= *grace_end_ && now < deadline_) {
        phase_ = Phase::kOpen;  // raw: the connection stayed up
        cv_.notify_all();
      } else if (now >= deadline_) {
        Fail(ERROR_GEN_FAILURE);  // connected, but no answer
      }
    }
  }
}

void NetDevice::ReadSocket(Lock& lock) {
  static thread_local std::vector<BYTE> buf(kReadChunk);
  // Decoding never grows the stream, so what fits in the ring now fits after.
  std::size_t room = std::min(rx_.space(), buf.size());
  if (room == 0) return;
  lock.unlock();
  ssize_t n = recv(sock_, buf.data(), room, 0);
  int err = errno;
  lock.lock();
  if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)) return;
  if (n <= 0) return Lost();
  if (!telnet_) return OnData(buf.data(), static_cast<std::size_t>(n));
  if (link_->Receive(buf.data(), static_cast<std::size_t>(n))) return;
  // A refusal is the server's final word: no need to wait for the deadline.
  if (link_->Refused()) return Fail(ERROR_NOT_SUPPORTED);
  Lost();
}

void NetDevice::WriteSocket() {
  for (;;) {
    if (wire_pos_ == wire_.size()) {
      wire_.clear();
      wire_pos_ = 0;
      if (!FillWire()) break;
    }
    std::size_t left = wire_.size() - wire_pos_;
    ssize_t n = send(sock_, wire_.data() + wire_pos_, left, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      return Lost();
    }
    wire_pos_ += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < left) break;
  }
  if (tx_full_ && tx_.space() >= kTxCapacity / 2) {
    tx_full_ = false;
    Kick();
  }
}

bool NetDevice::FillWire() {
  if (!ctl_.empty()) {
    wire_.swap(ctl_);
    return true;
  }
  if (tx_.empty() || suspended_ || phase_ != Phase::kOpen) return false;
  BYTE chunk[kWireChunk];
  std::size_t n = tx_.Pop(chunk, sizeof chunk);
  if (telnet_) {
    sink_ = &wire_;
    link_->SendData(chunk, n);
    sink_ = &ctl_;
  } else {
    wire_.assign(chunk, chunk + n);
  }
  return !wire_.empty();
}

// --- What the server sends ---------------------------------------------------

void NetDevice::OnSend(const BYTE* data, std::size_t size) {
  sink_->insert(sink_->end(), data, data + size);
  if (ctl_.size() > kControlLimit) Lost();
}

void NetDevice::OnData(const BYTE* data, std::size_t size) {
  if (gone_ || phase_ == Phase::kFailed) return;
  if (Purging()) return;  // sent before the server purged: purged too
  rx_.Push(data, size);
  Kick();
}

void NetDevice::OnAccepted() {
  for (const auto& q : comport::Queries()) SendComPort(q);
  SendComPort(comport::Encode(comport::kSetLineStateMask, comport::kLineErrorMask));
  SendComPort(comport::Encode(comport::kSetModemStateMask, 0xFF));
}

void NetDevice::SendComPort(const comport::Payload& p) {
  if (p.size() == 2 && p[0] == comport::kSetControl)
    if (int line = comport::ControlLineOf(p[1]); line >= 0) ++lines_asked_[line];
  link_->SendComPort(p);
}

void NetDevice::OnComPort(const BYTE* data, std::size_t size) {
  auto m = comport::Parse(data, size);
  if (!m) return;
  auto value = static_cast<BYTE>(m->value);
  switch (m->command) {
    case comport::kNotifyModemState: {
      LineEvents e = comport::ModemEvents(modem_, value);
      modem_ = value & 0xF0;
      pending_.events |= e.events;
      Kick();
      break;
    }
    case comport::kNotifyLineState: {
      LineEvents e = comport::LineStateEvents(value);
      pending_.events |= e.events;
      pending_.errors |= e.errors;
      Kick();
      break;
    }
    case comport::kFlowSuspend:
      suspended_ = true;
      break;
    case comport::kFlowResume:
      suspended_ = false;
      break;
    case comport::kPurgeData:
      TakePurgeAnswer(value);
      break;
    default:
      TakeAnswer(*m);
      break;
  }
}

// Answers come in the order of the requests; the value tells which one when
// a server skips some. A late answer still belongs to its own timed-out purge.
void NetDevice::TakePurgeAnswer(BYTE value) {
  auto it = std::find_if(purges_.begin(), purges_.end(),
                         [&](const PendingPurge& p) { return p.what == value; });
  if (it == purges_.end()) it = purges_.begin();
  if (it == purges_.end()) return;
  purges_.erase(it);
  cv_.notify_all();
}

// Data from the server is dropped while a receive purge it has not answered
// yet is in its time; after that, whatever comes is kept.
bool NetDevice::Purging() const {
  if (purges_.empty()) return false;
  auto now = Clock::now();
  return std::any_of(purges_.begin(), purges_.end(), [&](const PendingPurge& p) {
    return (p.what & comport::kPurgeReceive) && now < p.expires;
  });
}

bool NetDevice::PurgeUnanswered(std::uint64_t id) const {
  return std::any_of(purges_.begin(), purges_.end(),
                     [&](const PendingPurge& p) { return p.id == id; });
}

void NetDevice::TakeAnswer(const comport::Message& m) {
  if (m.command < comport::kSetBaudRate || m.command > comport::kSetControl) return;
  confirmed_.Take(m);
  if (m.command == comport::kSetControl)
    if (int line = comport::ControlLineOf(static_cast<BYTE>(m.value)); line >= 0)
      if (lines_asked_[line] > 0) --lines_asked_[line];
  if (m.command <= comport::kSetStopSize) ++answers_[m.command - comport::kSetBaudRate];
  bool all = std::all_of(answers_.begin(), answers_.end(), [](unsigned n) { return n > 0; });
  if (phase_ == Phase::kConnecting && all) phase_ = Phase::kOpen;
  cv_.notify_all();
}

// --- The services ------------------------------------------------------------

DWORD NetDevice::Usable() const {
  if (closed_) return ERROR_INVALID_HANDLE;
  return gone_ ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
}

void NetDevice::SetKick(std::function<void()> kick) {
  Lock lock(mutex_);
  kick_ = std::move(kick);
}

IoResult NetDevice::Read(void* buffer, std::size_t size) {
  Lock lock(mutex_);
  opening_purge_ = false;
  if (closed_) return {IoStatus::kGone, 0};
  if (rx_.empty()) return {gone_ ? IoStatus::kGone : IoStatus::kWouldBlock, 0};
  std::size_t n = rx_.Pop(static_cast<BYTE*>(buffer), size);
  if (rx_starved_ && rx_.space() >= kRxCapacity / 4) {
    rx_starved_ = false;
    Wake();
  }
  return {IoStatus::kOk, n};
}

IoResult NetDevice::Write(const void* data, std::size_t size) {
  Lock lock(mutex_);
  if (closed_ || gone_) return {IoStatus::kGone, 0};
  std::size_t n = tx_.Push(static_cast<const BYTE*>(data), size);
  if (n == 0) {
    tx_full_ = true;
    return {IoStatus::kWouldBlock, 0};
  }
  Wake();
  return {IoStatus::kOk, n};
}

DWORD NetDevice::Setup(DWORD, DWORD) {
  Lock lock(mutex_);
  if (DWORD error = Usable()) return error;
  opening_purge_ = true;
  return ERROR_SUCCESS;
}

DWORD NetDevice::GetState(DCB* dcb) {
  Lock lock(mutex_);
  if (DWORD error = Usable()) return error;
  if (!telnet_) {
    *dcb = applied_;
    return ERROR_SUCCESS;
  }
  comport::Confirmed c = confirmed_;
  if (lines_asked_[0]) c.dtr.reset();
  if (lines_asked_[1]) c.rts.reset();
  *dcb = comport::ConfirmedDcb(applied_, c);
  return ERROR_SUCCESS;
}

bool NetDevice::WaitAnswers(Lock& lock, const std::array<unsigned, 4>& before) {
  auto answered = [&] {
    for (std::size_t i = 0; i < before.size(); ++i)
      if (answers_[i] == before[i]) return false;
    return true;
  };
  cv_.wait_until(lock, Clock::now() + kAnswerWait, [&] { return answered() || gone_ || closed_; });
  return answered();
}

// The frame (rate, size, parity, stop) must come back as asked; flow and
// line answers are only reported, as servers differ there (ser2net on a pty
// answers no DTR/RTS request).
DWORD NetDevice::SetState(const DCB& dcb) {
  Lock lock(mutex_);
  if (DWORD error = Usable()) return error;
  auto s = comport::SettingsFor(dcb);
  if (!s) return ERROR_INVALID_PARAMETER;
  applied_ = dcb;
  if (!telnet_) return ERROR_SUCCESS;
  auto before = answers_;
  for (const auto& p : comport::Requests(*s)) SendComPort(p);
  Wake();
  if (!WaitAnswers(lock, before)) return gone_ ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
  const comport::Confirmed& c = confirmed_;
  if (c.baud != s->baud || c.data_size != s->data_size || c.parity != s->parity ||
      c.stop_size != s->stop_size)
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// The purge that follows SetupComm is the open's. On a network port every
// byte the server sent so far came after the connection was made: the
// device's own output, a greeting, a banner. That purge keeps them and asks
// the server for nothing, so they reach the first read.
DWORD NetDevice::Flush(DWORD purge_flags) {
  Lock lock(mutex_);
  if (DWORD error = Usable()) return error;
  const bool opening = std::exchange(opening_purge_, false);
  BYTE what = 0;
  if ((purge_flags & PURGE_RXCLEAR) && !opening) {
    rx_.clear();
    what |= comport::kPurgeReceive;
  }
  if (purge_flags & PURGE_TXCLEAR) {
    tx_.clear();
    what |= comport::kPurgeTransmit;
    if (tx_full_) Kick();
  }
  if (!telnet_ || what == 0 || opening) return ERROR_SUCCESS;
  return PurgeServer(lock, what);
}

// Purges less than a second apart share one second of waiting, so closing
// (up to four purges from three threads) takes at most that long whatever
// the server does.
DWORD NetDevice::PurgeServer(Lock& lock, BYTE what) {
  auto now = Clock::now();
  if (purges_waiting_ == 0 && now - last_purge_ >= kAnswerWait) purge_run_end_ = now + kAnswerWait;
  const Clock::time_point give_up = purge_run_end_;
  const std::uint64_t id = next_purge_id_++;
  purges_.push_back({id, what, now + kAnswerWait});
  while (purges_.size() > kPurgeMemory && purges_.front().expires <= now) purges_.pop_front();
  SendComPort(comport::Encode(comport::kPurgeData, what));
  Wake();
  ++purges_waiting_;
  cv_.wait_until(lock, give_up, [&] { return !PurgeUnanswered(id) || gone_ || closed_; });
  --purges_waiting_;
  last_purge_ = Clock::now();
  if (gone_) return ERROR_DEVICE_NOT_CONNECTED;
  return PurgeUnanswered(id) ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
}

DWORD NetDevice::ModemStatus(DWORD* status) {
  Lock lock(mutex_);
  if (DWORD error = Usable()) return error;
  if (!telnet_) return ERROR_NOT_SUPPORTED;
  *status = comport::ModemStatusOf(modem_);
  return ERROR_SUCCESS;
}

// Not waited for: a break is timed by the caller, and servers differ in
// whether they answer it.
DWORD NetDevice::SetBreak(bool on) {
  Lock lock(mutex_);
  if (DWORD error = Usable()) return error;
  if (!telnet_) return ERROR_NOT_SUPPORTED;
  SendComPort(comport::Encode(comport::kSetControl, on ? comport::kBreakOn : comport::kBreakOff));
  Wake();
  return ERROR_SUCCESS;
}

void NetDevice::QueueSizes(COMSTAT* stat) {
  Lock lock(mutex_);
  std::size_t out = tx_.size() + (wire_.size() - wire_pos_);
  *stat = COMSTAT{0, static_cast<DWORD>(rx_.size()), static_cast<DWORD>(out)};
}

void NetDevice::RebaseLines() {
  Lock lock(mutex_);
  pending_ = {};
}

LineEvents NetDevice::SampleLines() {
  Lock lock(mutex_);
  LineEvents e = pending_;
  pending_ = {};
  return e;
}

}  // namespace platform::detail
