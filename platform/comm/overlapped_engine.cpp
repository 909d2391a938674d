#include "platform/comm/detail/overlapped_engine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::detail {

namespace {

// Lines nothing tells us about are sampled this often while a port-event
// wait is pending. Where a change of the modem lines comes as a kick, and
// the error counters are sampled as a read takes bytes (they only move as
// bytes arrive), the slow period only backs those up: an idle open port
// then wakes about once a second.
constexpr Millis kSamplePeriod{5};
constexpr Millis kSafetyPeriod{1000};
constexpr DWORD kModemEvents = EV_RLSD | EV_RING | EV_CTS | EV_DSR;
constexpr DWORD kCounterEvents = EV_ERR | EV_BREAK;
// A write waits for POLLOUT. Should a driver report POLLOUT and then take
// nothing, this keeps the write from spinning; a write that moves bytes
// never waits it out.
constexpr Millis kWriteBackoff{10};

void Earliest(std::optional<Clock::time_point>* at, Clock::time_point t) {
  if (!*at || t < **at) *at = t;
}

int TimeoutMs(std::optional<Clock::time_point> at, Clock::time_point now) {
  if (!at) return -1;
  if (*at <= now) return 0;
  auto ms = std::chrono::ceil<Millis>(*at - now).count();
  return static_cast<int>(std::min<Millis::rep>(ms, 1 << 30));
}

// Compacts in place and returns the new count: 41 00 42 becomes 41 42 and gives 2. The scan first
// spares data without nulls the rewrite.
std::size_t DropNulls(BYTE* p, std::size_t n) {
  if (!std::memchr(p, 0, n)) return n;
  return static_cast<std::size_t>(std::remove(p, p + n, BYTE{0}) - p);
}

}  // namespace

OverlappedEngine::OverlappedEngine(Device& device)
    : device_(device), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  device_.SetKick([this] {
    kicked_.store(true);
    Wake();
  });
  thread_ = std::thread([this] { Run(); });
}

OverlappedEngine::~OverlappedEngine() {
  Shutdown();
  close(wake_fd_);
}

void OverlappedEngine::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The destructor calls this again after an explicit Shutdown, and the thread can be joined
    // only once.
    if (closed_) return;
    closed_ = true;
    if (gate_) gate_->Unwatch(this);
    if (read_) FinishRead(ERROR_OPERATION_ABORTED);
    if (write_) FinishWrite(ERROR_OPERATION_ABORTED);
    if (wait_) FinishWait(ERROR_OPERATION_ABORTED, 0);
  }
  // Done after the lock is released: Run must take the mutex to see closed_, so joining while
  // holding it would deadlock.
  device_.SetKick(nullptr);
  Wake();
  thread_.join();
}

// Needs no lock, so device and backlog callbacks can call it. Wakes add up in the eventfd counter,
// and a single read in Run clears them all.
void OverlappedEngine::Wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void OverlappedEngine::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Operations already started keep the plan or deadline they computed from the old values.
  timeouts_ = timeouts;
}

COMMTIMEOUTS OverlappedEngine::Timeouts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeouts_;
}

void OverlappedEngine::SetDropNulls(bool drop) {
  std::lock_guard<std::mutex> lock(mutex_);
  drop_nulls_ = drop;
}

// --- Starting and collecting ------------------------------------------------

void OverlappedEngine::Begin(OVERLAPPED* ov, Op* op) {
  op->key = ov;
  op->event = Lookup<Event>(ov->hEvent);
  if (op->event) op->event->Reset();
  // Replaces the outcome of an earlier use of the same OVERLAPPED, which Result would otherwise
  // hand out as this operation's.
  results_[ov] = Outcome{};
}

DWORD OverlappedEngine::Immediate(OVERLAPPED* ov, DWORD* count) {
  const Outcome& out = results_[ov];
  if (!out.done) {
    if (count) *count = 0;
    // The thread may be in a poll whose events and time-out were chosen without this operation.
    Wake();
    return ERROR_IO_PENDING;
  }
  if (count) *count = out.bytes;
  return out.error;
}

// A read that follows a full one on a flowing line settles from the start.
// It then needs no wake when the engine already planned one by the end of
// that settle (it does, after such a read, for the read to come).
DWORD OverlappedEngine::StartRead(OVERLAPPED* ov, void* buffer, DWORD size, DWORD* count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (gone_) return ERROR_DEVICE_NOT_CONNECTED;
  if (read_) return ERROR_INVALID_PARAMETER;
  FollowGate();
  ReadOp op{};
  Begin(ov, &op);
  op.buffer = static_cast<BYTE*>(buffer);
  op.plan = MakeReadPlan(timeouts_, size);
  op.state.size = size;
  op.state.start = Clock::now();
  read_ = op;
  const std::optional<ReadEnd> before = std::exchange(last_end_, std::nullopt);
  next_read_take_.reset();
  ProgressRead(op.state.start);
  if (!read_ || ReadHeld()) return Immediate(ov, count);
  if (before && !read_->settle && device_.PollFd() >= 0)
    read_->settle = ReadSettleAfter(read_->plan, read_->state, *before, op.state.start);
  if (read_->settle && PollEndsBy(*read_->settle)) {
    if (count) *count = 0;
    return ERROR_IO_PENDING;
  }
  return Immediate(ov, count);
}

DWORD OverlappedEngine::StartWrite(OVERLAPPED* ov, const void* data, DWORD size, DWORD* count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (gone_) return ERROR_DEVICE_NOT_CONNECTED;
  if (write_) return ERROR_INVALID_PARAMETER;
  WriteOp op{};
  Begin(ov, &op);
  op.data = static_cast<const BYTE*>(data);
  std::size_t limit = device_.WriteLimit();
  // A write above the limit completes successfully with the smaller count: 100 bytes against a
  // limit of 64 report 64. The time bound below still uses the full 100.
  op.target = limit ? std::min<std::size_t>(size, limit) : size;
  auto now = Clock::now();
  if (auto bound = WriteBound(timeouts_, size)) op.deadline = now + *bound;
  write_ = op;
  // A pause left by an earlier write would keep this one from being polled for POLLOUT until it
  // ran out.
  write_backoff_.reset();
  ProgressWrite(now);
  return Immediate(ov, count);
}

DWORD OverlappedEngine::StartWait(OVERLAPPED* ov, DWORD* mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (gone_) return ERROR_DEVICE_NOT_CONNECTED;
  if (wait_ || mask_ == 0) return ERROR_INVALID_PARAMETER;
  WaitOp op{};
  Begin(ov, &op);
  op.mask = mask;
  wait_ = op;
  device_.WatchLines(mask_);
  auto now = Clock::now();
  next_sample_ = now;
  ProgressWait(now);
  return Immediate(ov, nullptr);
}

DWORD OverlappedEngine::Result(OVERLAPPED* ov, bool wait, DWORD* count) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto done = [&] {
    auto it = results_.find(ov);
    // An unknown OVERLAPPED counts as done, so a blocking caller gets an error instead of waiting
    // forever.
    return it == results_.end() || it->second.done;
  };
  if (!done() && !wait) return ERROR_IO_INCOMPLETE;
  done_cv_.wait(lock, done);
  auto it = results_.find(ov);
  if (it == results_.end()) return ERROR_INVALID_PARAMETER;
  if (count) *count = it->second.bytes;
  return it->second.error;
}

bool OverlappedEngine::Cancel(OVERLAPPED* ov) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool any = false;
  // A null OVERLAPPED matches every pending operation.
  auto match = [&](const auto& op) { return op && (!ov || op->key == ov); };
  if (match(read_)) FinishRead(ERROR_OPERATION_ABORTED), any = true;
  if (match(write_)) FinishWrite(ERROR_OPERATION_ABORTED), any = true;
  if (match(wait_)) FinishWait(ERROR_OPERATION_ABORTED, 0), any = true;
  return any;
}

void OverlappedEngine::Abort(DWORD purge_flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((purge_flags & PURGE_RXABORT) && read_) FinishRead(ERROR_OPERATION_ABORTED);
  if ((purge_flags & PURGE_TXABORT) && write_) FinishWrite(ERROR_OPERATION_ABORTED);
}

void OverlappedEngine::SetMask(DWORD mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A wait pending under the old mask ends successfully with an event mask of 0. Events gathered
  // under that mask are dropped too, while errors_ stays for TakeErrors.
  if (wait_) FinishWait(ERROR_SUCCESS, 0);
  mask_ = mask;
  events_ = 0;
  device_.RebaseLines();
}

DWORD OverlappedEngine::Mask() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mask_;
}

DWORD OverlappedEngine::TakeErrors() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A sample reports only what is new since the last one, so events that arrive with the errors
  // must be folded in here and offered to a pending wait, or they would be lost.
  if (!gone_) Fold(device_.SampleLines());
  DWORD errors = errors_;
  errors_ = 0;
  if (wait_) ProgressWait(Clock::now());
  return errors;
}

// --- Completion -------------------------------------------------------------

void OverlappedEngine::Finish(const Op& op, DWORD error, DWORD bytes) {
  results_[op.key] = Outcome{true, error, bytes};
  if (op.event) op.event->Set();
  done_cv_.notify_all();
}

void OverlappedEngine::FinishRead(DWORD error) {
  ReadOp op = *read_;
  read_.reset();
  Finish(op, error, static_cast<DWORD>(op.state.got));
}

void OverlappedEngine::FinishWrite(DWORD error) {
  WriteOp op = *write_;
  write_.reset();
  Finish(op, error, static_cast<DWORD>(op.done));
}

void OverlappedEngine::FinishWait(DWORD error, DWORD mask) {
  WaitOp op = *wait_;
  wait_.reset();
  // The caller's mask is written on success only; an aborted wait leaves it untouched.
  if (error == ERROR_SUCCESS && op.mask) *op.mask = mask;
  Finish(op, error, 0);
}

void OverlappedEngine::MarkGone() {
  gone_ = true;
  if (read_) FinishRead(ERROR_DEVICE_NOT_CONNECTED);
  if (write_) FinishWrite(ERROR_DEVICE_NOT_CONNECTED);
  if (wait_) FinishWait(ERROR_DEVICE_NOT_CONNECTED, 0);
}

// --- Progress ---------------------------------------------------------------

// A read issued by another thread than the last one follows that thread's
// backlog; reads are issued by the port's read thread in practice.
void OverlappedEngine::FollowGate() {
  std::shared_ptr<ReceiveBacklog> gate = FedBacklog();
  if (gate == gate_) return;
  if (gate_) gate_->Unwatch(this);
  gate_ = std::move(gate);
  // The callback only wakes the thread, which then asks ReadHeld again; a held read has no poll
  // event or deadline of its own.
  if (gate_) gate_->Watch(this, [this] { Wake(); });
}

bool OverlappedEngine::ReadHeld() const {
  return gate_ && gate_->Full();
}

// A held read neither takes bytes nor completes, time-outs included.
void OverlappedEngine::ProgressRead(Clock::time_point now) {
  if (!ReadHeld()) TakeRead(now);
}

bool OverlappedEngine::ReadSettling(Clock::time_point now) const {
  return read_->settle && now < *read_->settle;
}

void OverlappedEngine::TakeRead(Clock::time_point now) {
  ReadState& s = read_->state;
  const std::size_t had = s.got;
  const Clock::time_point since = had ? s.last_byte : s.start;
  while (s.got < s.size) {
    BYTE* at = read_->buffer + s.got;
    IoResult r = device_.Read(at, s.size - s.got);
    if (r.status == IoStatus::kWouldBlock) break;
    if (r.status == IoStatus::kGone) return MarkGone();
    std::size_t n = drop_nulls_ ? DropNulls(at, r.bytes) : r.bytes;
    if (n != 0) {
      s.got += n;
      s.last_byte = now;
      lines_due_ = true;
    }
    if (r.drained) break;  // a read now would block: the poll reports what comes
  }
  if (ReadComplete(read_->plan, s, now)) {
    const ReadEnd end{s, {s.got - had, since}, now};
    const ReadPlan plan = read_->plan;
    FinishRead(ERROR_SUCCESS);
    return NoteEnd(plan, end);
  }
  // A device that kicks the engine wakes it on each arrival anyway.
  if (s.got > had && device_.PollFd() >= 0) {
    read_->settle = ReadSettle(read_->plan, s, {s.got - had, since}, now);
  } else if (!ReadSettling(now)) {
    read_->settle.reset();  // the line rested: its next byte is taken as it comes
  }
}

// The read to come (the read thread's next, of the same size) may settle on
// how this one ended; the engine then wakes for it by itself.
void OverlappedEngine::NoteEnd(const ReadPlan& plan, const ReadEnd& end) {
  if (device_.PollFd() < 0) return;
  last_end_ = end;
  const ReadState next{0, end.state.size, end.at, end.at};
  next_read_take_ = ReadSettleAfter(plan, next, end, end.at);
}

bool OverlappedEngine::ProgressWrite(Clock::time_point now) {
  const std::size_t before = write_->done;
  bool blocked = false;
  while (write_->done < write_->target) {
    IoResult r = device_.Write(write_->data + write_->done, write_->target - write_->done);
    if (r.status == IoStatus::kGone) {
      MarkGone();
      return false;
    }
    if (r.status == IoStatus::kWouldBlock || r.bytes == 0) {
      blocked = true;
      break;
    }
    write_->done += r.bytes;
  }
  // Worked out before FinishWrite, which resets write_. A write that times out also ends in
  // ERROR_SUCCESS, with the count it reached.
  const bool took_nothing = blocked && write_->done == before;
  bool timed_out = write_->deadline && now >= *write_->deadline;
  if (write_->done == write_->target || timed_out) FinishWrite(ERROR_SUCCESS);
  return took_nothing;
}

void OverlappedEngine::Fold(const LineEvents& e) {
  events_ |= e.events & mask_;
  errors_ |= e.errors;
}

Millis OverlappedEngine::SamplePeriod(const LineSampling& s) const {
  if ((mask_ & kModemEvents) && !s.modem_kicked) return kSamplePeriod;
  // Without a pending read nothing wakes us as bytes arrive.
  if ((mask_ & kCounterEvents) && !read_) return kSamplePeriod;
  return kSafetyPeriod;
}

void OverlappedEngine::ProgressWait(Clock::time_point now) {
  const LineSampling s = device_.Sampling();
  const bool kicked = kicked_.exchange(false);
  if (!s.timed || now >= next_sample_ || kicked || lines_due_) {
    Fold(device_.SampleLines());
    lines_due_ = false;
    next_sample_ = now + SamplePeriod(s);
  }
  if (DWORD hit = events_ & mask_) {
    events_ = 0;
    FinishWait(ERROR_SUCCESS, hit);
  }
}

void OverlappedEngine::Progress(Clock::time_point now, short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (read_) TakeRead(now);  // what is still buffered, held or not: the device goes
    if (!gone_) MarkGone();
    return;
  }
  // Each operation is tested again in turn, because a step before it may have found the device
  // gone and finished them all.
  if (read_) ProgressRead(now);
  if (write_ && ProgressWrite(now) && (revents & POLLOUT)) write_backoff_ = now + kWriteBackoff;
  if (wait_) ProgressWait(now);
}

std::optional<Clock::time_point> OverlappedEngine::PollDeadline() {
  std::optional<Clock::time_point> at;
  if (read_ && !ReadHeld()) {
    if (auto t = ReadRecheck(read_->plan, read_->state)) Earliest(&at, *t);
    if (read_->settle) Earliest(&at, *read_->settle);
  }
  if (!read_ && next_read_take_) Earliest(&at, *next_read_take_);
  if (write_ && write_->deadline) Earliest(&at, *write_->deadline);
  if (write_ && write_backoff_) Earliest(&at, *write_backoff_);
  if (wait_ && device_.Sampling().timed) Earliest(&at, next_sample_);
  return at;
}

bool OverlappedEngine::PollEndsBy(Clock::time_point t) const {
  return poll_until_ && *poll_until_ <= t;
}

// `now` is the time of the last Progress: planning right after it needs no
// clock of its own.
void OverlappedEngine::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto now = Clock::now();
  while (!closed_) {
    if (write_backoff_ && now >= *write_backoff_) write_backoff_.reset();
    if (next_read_take_ && now >= *next_read_take_) next_read_take_.reset();  // no read came
    short want = 0;
    // A settling read leaves POLLIN out; hang-ups are reported all the same.
    if (read_ && !ReadHeld() && !ReadSettling(now)) want |= POLLIN;
    if (write_ && !write_backoff_) want |= POLLOUT;
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {gone_ ? -1 : device_.PollFd(), want, 0}};
    poll_until_ = PollDeadline();
    const int timeout = TimeoutMs(poll_until_, now);
    lock.unlock();
    int rc = poll(fds, 2, timeout);
    if (fds[0].revents & POLLIN) {
      std::uint64_t drained;
      [[maybe_unused]] ssize_t n = read(wake_fd_, &drained, sizeof drained);
    }
    lock.lock();
    if (closed_) break;
    now = Clock::now();
    Progress(now, rc > 0 ? fds[1].revents : 0);
  }
}

}  // namespace platform::detail
