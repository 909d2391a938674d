// A port on a file descriptor: a tty (serial adapter, UART, pty), or any
// other file the caller named, which then only offers plain I/O.
// Internal to the platform layer.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/claim/detail/port_claim.h"
#include "platform/device/detail/device.h"
#include "platform/device/detail/termios2.h"
#include "platform/tty/detail/line_watch.h"
#include "platform/tty/detail/mark_decoder.h"
#include "platform/tty/detail/waiter_slot.h"

namespace platform::detail {

class TtyDevice final : public Device {
 public:
  // Opens `path` exclusively (refused while another program has it or a live
  // UUCP lock names it; flock, and TIOCEXCL on a real line) and puts a tty in
  // raw mode; Close gives the tty back its settings. Null with *error set on
  // failure.
  static std::unique_ptr<TtyDevice> Open(const std::string& path, DWORD* error);
  ~TtyDevice() override;

  int PollFd() const override { return fd_; }
  IoResult Read(void* buffer, std::size_t size) override;
  IoResult Write(const void* data, std::size_t size) override;
  DWORD FileType() const override { return file_type_; }
  DWORD Setup(DWORD in_queue, DWORD out_queue) override;
  DWORD GetState(DCB* dcb) override;
  DWORD SetState(const DCB& dcb) override;
  DWORD Flush(DWORD purge_flags) override;
  DWORD ModemStatus(DWORD* status) override;
  DWORD SetBreak(bool on) override;
  void QueueSizes(COMSTAT* stat) override;
  void SetKick(std::function<void()> kick) override;
  void NoteMask(DWORD mask) override;
  void WatchLines(DWORD mask) override;
  LineSampling Sampling() override;
  void RebaseLines() override;
  LineEvents SampleLines() override;
  void Close() override;

 private:
  TtyDevice(int fd, DWORD file_type, bool is_tty, PortClaim claim);
  void SetModemLines(const DCB& dcb);
  IoResult Fetch(BYTE* buffer, std::size_t size);
  IoResult ReadDriver(BYTE* buffer, std::size_t size);
  std::unique_ptr<ModemWaiter> MakeWaiter(int lines);
  void Kick();

  const int fd_;
  const DWORD file_type_;
  const bool is_tty_;
  PortClaim claim_;   // our UUCP lock while the port is open
  std::mutex mutex_;  // guards everything below and the descriptor's life
  bool closed_ = false;
  bool break_on_ = false;  // cleared at close, so the next user gets a live line
  DCB applied_;
  std::optional<Termios2> original_;  // the tty's settings before we opened it
  MarkDecoder marks_;
  std::optional<LineWatch> watch_;
  // Its waiter sleeps in TIOCMIWAIT; stopped before the descriptor closes.
  WaiterSlot waiter_;
  // Its own lock: the waiter kicks while Close holds mutex_ to stop it.
  std::mutex kick_mutex_;
  std::function<void()> kick_;
  // Bytes taken from the driver beyond what the last read asked for: a tty
  // read costs a flush of the driver's queue each time, so small reads fetch
  // one large piece and serve the rest from here (decoded), as a driver
  // queue would.
  std::array<BYTE, 16384> ahead_;
  std::size_t ahead_pos_ = 0;
  std::size_t ahead_len_ = 0;
};

}  // namespace platform::detail
