// A port across the network: RFC 2217 (line settings, modem lines and purges
// carried by the Telnet COM-PORT-OPTION) or raw TCP (bytes only; settings are
// kept and reported, never sent). One I/O thread owns the socket and the
// Telnet state; the engine is woken through the kick, as for the test device.
// Internal to the platform layer.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/device/detail/byte_ring.h"
#include "platform/device/detail/device.h"
#include "platform/device/detail/io_timing.h"
#include "platform/net/detail/net_url.h"
#include "platform/net/detail/telnet_comport.h"
#include "platform/net/detail/telnet_link.h"

namespace platform::detail {

class NetDevice final : public Device, private TelnetLink::Handler {
 public:
  // Starts connecting in the background; the port counts as open once the
  // server answered the COM-PORT-OPTION queries (RFC 2217) or the connection
  // stayed up for a short grace time (raw), and fails at `deadline`.
  static std::unique_ptr<NetDevice> Start(const NetUrl& url, Clock::time_point deadline);
  ~NetDevice() override;

  // Waits for the outcome of Start: ERROR_SUCCESS or the reason it failed.
  DWORD WaitOpen();

  void SetKick(std::function<void()> kick) override;
  IoResult Read(void* buffer, std::size_t size) override;
  IoResult Write(const void* data, std::size_t size) override;
  DWORD FileType() const override { return FILE_TYPE_CHAR; }
  DWORD Setup(DWORD in_queue, DWORD out_queue) override;
  DWORD GetState(DCB* dcb) override;
  DWORD SetState(const DCB& dcb) override;
  DWORD Flush(DWORD purge_flags) override;
  DWORD ModemStatus(DWORD* status) override;
  DWORD SetBreak(bool on) override;
  void QueueSizes(COMSTAT* stat) override;
  void RebaseLines() override;
  LineEvents SampleLines() override;
  void Close() override;

 private:
  enum class Phase { kConnecting, kOpen, kFailed };
  using Lock = std::unique_lock<std::mutex>;

  NetDevice(const NetUrl& url, Clock::time_point deadline);
  void Run();
  bool Connect();
  void Serve(Lock& lock);
  short Wanted() const;
  int PollTimeout() const;
  void ReadSocket(Lock& lock);
  void WriteSocket();
  bool FillWire();
  void Fail(DWORD error);
  void Lost();
  void Kick();
  void Wake();
  void SendComPort(const comport::Payload& p);
  bool WaitAnswers(Lock& lock, const std::array<unsigned, 4>& before);
  DWORD PurgeServer(Lock& lock, BYTE what);
  bool PurgeUnanswered(std::uint64_t id) const;
  bool Purging() const;
  DWORD Usable() const;

  // TelnetLink::Handler, called with mutex_ held.
  void OnData(const BYTE* data, std::size_t size) override;
  void OnComPort(const BYTE* data, std::size_t size) override;
  void OnSend(const BYTE* data, std::size_t size) override;
  void OnAccepted() override;
  void TakeAnswer(const comport::Message& m);
  void TakePurgeAnswer(BYTE value);

  const NetUrl url_;
  const bool telnet_;
  const Clock::time_point deadline_;
  int wake_fd_;
  int sock_ = -1;  // the I/O thread's alone

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable cv_;
  Phase phase_ = Phase::kConnecting;
  DWORD open_error_ = ERROR_SUCCESS;
  std::optional<Clock::time_point> grace_end_;
  bool stop_ = false;
  bool closed_ = false;
  bool gone_ = false;
  std::function<void()> kick_;
  std::unique_ptr<TelnetLink> link_;
  ByteRing rx_;
  ByteRing tx_;             // data not yet encoded
  std::vector<BYTE> ctl_;   // Telnet messages waiting for the wire
  std::vector<BYTE> wire_;  // what is being written now
  std::size_t wire_pos_ = 0;
  std::vector<BYTE>* sink_;  // where OnSend appends
  bool rx_starved_ = false;  // the I/O thread stopped reading for want of room
  bool tx_full_ = false;     // a write was refused for want of room
  bool suspended_ = false;   // the server asked us to hold our data
  // A purge sent to the server and not answered yet; it discards incoming
  // data until it is answered or `expires`.
  struct PendingPurge {
    std::uint64_t id;
    BYTE what;
    Clock::time_point expires;
  };
  std::deque<PendingPurge> purges_;
  std::uint64_t next_purge_id_ = 0;
  unsigned purges_waiting_ = 0;
  Clock::time_point purge_run_end_{};
  Clock::time_point last_purge_{};
  bool opening_purge_ = false;         // SetupComm came, the open's purge follows
  std::array<unsigned, 4> answers_{};  // baud, data size, parity, stop size
  DCB applied_;
  comport::Confirmed confirmed_;
  // DTR and RTS requests the server has not answered: until it has, the
  // lines read back as asked, not as an earlier answer had them.
  std::array<unsigned, 2> lines_asked_{};
  BYTE modem_ = 0;
  LineEvents pending_;
  std::thread thread_;
};

}  // namespace platform::detail
