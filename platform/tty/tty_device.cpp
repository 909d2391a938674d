#include "platform/tty/detail/tty_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/claim/detail/port_claim.h"
#include "platform/device/detail/dcb_termios.h"
#include "platform/win/detail/test_hooks.h"
#include "platform/win/detail/unique_fd.h"
#include "platform/win/system_error.h"

namespace platform::detail {

namespace {

// Each keeps the errno beside the code it maps it to.
DWORD OpenError(int err) {
  NoteSystemError(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD IoctlError(int err) {
  NoteSystemError(err);
  switch (err) {
    case EIO:
    case ENODEV:
    case ENXIO:
      return ERROR_DEVICE_NOT_CONNECTED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// The descriptor has no modem lines (a pty): setting them is no error, but
// their state is not there to report.
bool NoModemLines(int err) {
  return err == ENOTTY || err == EINVAL;
}

DWORD TypeOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FILE_TYPE_UNKNOWN;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_DISK;
}

// A pty has no line whose errors its driver could mark; a test may want the
// marks anyway, to see them undone end to end.
LineErrors ErrorsReaching(const PortClaim& claim) {
  if (claim.IsRealSerial()) return LineErrors::kPossible;
  const TestHooks* hooks = InstalledTestHooks();
  return hooks != nullptr && hooks->ptys_marked() ? LineErrors::kPossible : LineErrors::kNone;
}

IoResult Failed(int err) {
  if (err == EAGAIN || err == EWOULDBLOCK) return {IoStatus::kWouldBlock, 0};
  return {IoStatus::kGone, 0};
}

}  // namespace

std::unique_ptr<TtyDevice> TtyDevice::Open(const std::string& path, DWORD* error) {
  PortClaim claim;
  if ((*error = claim.Take(path)) != ERROR_SUCCESS) return nullptr;
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    *error = OpenError(errno);
    return nullptr;
  }
  // flock holds against root too, who ignores TIOCEXCL.
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    *error = OpenError(errno == EWOULDBLOCK ? EBUSY : errno);  // held, not "try again"
    return nullptr;
  }
  const bool is_tty = isatty(fd.Get());
  if (claim.IsDevice() && !is_tty) {  // a character device, but no line
    *error = ERROR_FILE_NOT_FOUND;
    NoteSystemError(ENOTTY);
    return nullptr;
  }
  if (is_tty && claim.IsRealSerial()) ioctl(fd.Get(), TIOCEXCL);
  const DWORD file_type = TypeOf(fd.Get());
  return std::unique_ptr<TtyDevice>(
      new TtyDevice(fd.Release(), file_type, is_tty, std::move(claim)));
}

TtyDevice::TtyDevice(int fd, DWORD file_type, bool is_tty, PortClaim claim)
    : fd_(fd),
      file_type_(file_type),
      is_tty_(is_tty),
      claim_(std::move(claim)),
      applied_(DefaultDcb()),
      waiter_([this](int lines) { return MakeWaiter(lines); }) {
  if (!is_tty_) return;
  Termios2 t{};
  if (GetTermios2(fd_, &t) == 0 && SetTermios2(fd_, MakeRaw(t)) == 0) original_ = t;
  watch_.emplace(fd_);
}

TtyDevice::~TtyDevice() {
  Close();
}

void TtyDevice::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  closed_ = true;
  waiter_.Stop();  // it sleeps on the descriptor
  if (break_on_) ioctl(fd_, TIOCCBRK);
  // The next program must not inherit raw mode or PARMRK.
  if (original_) SetTermios2(fd_, *original_);
  if (is_tty_ && claim_.IsRealSerial()) ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  close(fd_);
  claim_.Release();
}

IoResult TtyDevice::Read(void* buffer, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return {IoStatus::kGone, 0};
  // Drained only as of a fetch made now; bytes left over from an earlier
  // one say nothing of what came since.
  bool drained = false;
  if (ahead_len_ == 0 && size < ahead_.size()) {
    IoResult r = Fetch(ahead_.data(), ahead_.size());
    if (r.status != IoStatus::kOk) return r;
    ahead_pos_ = 0;
    ahead_len_ = r.bytes;
    drained = r.drained;
  }
  if (ahead_len_ == 0) return Fetch(static_cast<BYTE*>(buffer), size);
  const std::size_t n = std::min(size, ahead_len_);
  std::memcpy(buffer, ahead_.data() + ahead_pos_, n);
  ahead_pos_ += n;
  ahead_len_ -= n;
  return {IoStatus::kOk, n, drained && ahead_len_ == 0};
}

// Never kOk with 0 bytes: a read that held back only a cut mark reads on; the
// driver hands marks over whole, so the rest of a cut one is there already.
// A raw tty hands a read all it has up to the size asked, so a short read
// leaves it empty; not so with a mark held back, nor for other files.
IoResult TtyDevice::Fetch(BYTE* buffer, std::size_t size) {
  for (;;) {
    const std::size_t held = marks_.Held();
    IoResult r = ReadDriver(buffer + held, size - held);
    if (r.status != IoStatus::kOk) return r;
    const bool short_read = r.bytes < size - held;
    if (std::size_t n = marks_.Decode(buffer, r.bytes))
      return {IoStatus::kOk, n, is_tty_ && short_read && marks_.Held() == 0};
  }
}

IoResult TtyDevice::ReadDriver(BYTE* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    if (n > 0) return {IoStatus::kOk, static_cast<std::size_t>(n)};
    if (n == 0) return {IoStatus::kGone, 0};  // hung up: a raw tty never reads 0 otherwise
    if (errno != EINTR) return Failed(errno);
  }
}

IoResult TtyDevice::Write(const void* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return {IoStatus::kGone, 0};
  for (;;) {
    ssize_t n = write(fd_, data, size);
    if (n >= 0) return {IoStatus::kOk, static_cast<std::size_t>(n)};
    if (errno != EINTR) return Failed(errno);
  }
}

DWORD TtyDevice::Setup(DWORD, DWORD) {
  return is_tty_ ? ERROR_SUCCESS : ERROR_INVALID_FUNCTION;
}

DWORD TtyDevice::GetState(DCB* dcb) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (!is_tty_) return ERROR_INVALID_FUNCTION;
  Termios2 t{};
  if (GetTermios2(fd_, &t) != 0) return IoctlError(errno);
  *dcb = TermiosToDcb(t, applied_);
  if (int bits = 0; ioctl(fd_, TIOCMGET, &bits) == 0) ReadBackControlLines(bits, dcb);
  return ERROR_SUCCESS;
}

DWORD TtyDevice::SetState(const DCB& dcb) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (!is_tty_) return ERROR_INVALID_FUNCTION;
  Termios2 t{};
  if (GetTermios2(fd_, &t) != 0) return IoctlError(errno);
  // One ioctl: the line takes all of it or keeps what it had.
  const Termios2 want = DcbToTermios(dcb, t, ErrorsReaching(claim_));
  if (SetTermios2(fd_, want) != 0) return IoctlError(errno);
  applied_ = dcb;
  // The driver marks by what it kept.
  if (GetTermios2(fd_, &t) != 0) t = want;
  marks_.SetActive(t.c_iflag & PARMRK);
  SetModemLines(dcb);
  return ERROR_SUCCESS;
}

void TtyDevice::SetModemLines(const DCB& dcb) {
  ModemLines lines = ModemLinesFor(dcb);
  if (lines.set && ioctl(fd_, TIOCMBIS, &lines.set) != 0 && NoModemLines(errno)) return;
  if (lines.clear) ioctl(fd_, TIOCMBIC, &lines.clear);
}

DWORD TtyDevice::Flush(DWORD purge_flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (!is_tty_) return ERROR_INVALID_FUNCTION;
  int rc = 0;
  if (purge_flags & PURGE_RXCLEAR) {
    ahead_len_ = 0;
    marks_.Reset();
  }
  if ((purge_flags & PURGE_RXCLEAR) && (purge_flags & PURGE_TXCLEAR))
    rc = tcflush(fd_, TCIOFLUSH);
  else if (purge_flags & PURGE_RXCLEAR)
    rc = tcflush(fd_, TCIFLUSH);
  else if (purge_flags & PURGE_TXCLEAR)
    rc = tcflush(fd_, TCOFLUSH);
  return rc == 0 ? ERROR_SUCCESS : IoctlError(errno);
}

DWORD TtyDevice::ModemStatus(DWORD* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (!is_tty_) return ERROR_INVALID_FUNCTION;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0)
    return NoModemLines(errno) ? ERROR_NOT_SUPPORTED : IoctlError(errno);
  DWORD ms = 0;
  if (bits & TIOCM_CTS) ms |= MS_CTS_ON;
  if (bits & TIOCM_DSR) ms |= MS_DSR_ON;
  if (bits & TIOCM_RNG) ms |= MS_RING_ON;
  if (bits & TIOCM_CAR) ms |= MS_RLSD_ON;
  *status = ms;
  return ERROR_SUCCESS;
}

// A pty takes both requests and ignores them: success, as its driver says.
DWORD TtyDevice::SetBreak(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (!is_tty_) return ERROR_INVALID_FUNCTION;
  if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) return IoctlError(errno);
  break_on_ = on;
  return ERROR_SUCCESS;
}

void TtyDevice::QueueSizes(COMSTAT* stat) {
  std::lock_guard<std::mutex> lock(mutex_);
  int in = 0, out = 0;
  if (!closed_ && is_tty_) {
    ioctl(fd_, TIOCINQ, &in);
    ioctl(fd_, TIOCOUTQ, &out);
  }
  *stat = COMSTAT{0, static_cast<DWORD>(in + ahead_len_), static_cast<DWORD>(out)};
}

void TtyDevice::SetKick(std::function<void()> kick) {
  std::lock_guard<std::mutex> lock(kick_mutex_);
  kick_ = std::move(kick);
}

void TtyDevice::Kick() {
  std::lock_guard<std::mutex> lock(kick_mutex_);
  if (kick_) kick_();
}

std::unique_ptr<ModemWaiter> TtyDevice::MakeWaiter(int lines) {
  const int fd = fd_;
  return std::make_unique<ModemWaiter>([fd, lines] { return WaitModemChange(fd, lines); },
                                       [fd, lines] { return ModemStamp(fd, lines); },
                                       [this] { Kick(); });
}

void TtyDevice::NoteMask(DWORD mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiter_.Keep(mask);
}

void TtyDevice::WatchLines(DWORD mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_ && watch_ && watch_->HasModem()) waiter_.Need(mask);
}

LineSampling TtyDevice::Sampling() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || !watch_ || !watch_->Works()) return {};
  return {true, !watch_->HasModem() || waiter_.Watching()};
}

void TtyDevice::RebaseLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_ && watch_) watch_->Rebase();
}

LineEvents TtyDevice::SampleLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || !watch_ || !watch_->Works()) return {};
  return watch_->Sample();
}

}  // namespace platform::detail
