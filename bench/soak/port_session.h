// One session of the component on one line, driven the way a window's
// thread drives it: open, pump its messages, keep sending, close.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "bench/soak/far_end.h"
#include "bench/soak/keyed_stream.h"
#include "bench/soak/stream_check.h"
#include "serial/comm.h"

namespace soak {

class PortSession {
 public:
  // Sends `out_bytes` of the outbound stream once open, no more than a
  // window ahead of what the far end has taken.
  PortSession(serial::TComm& comm, FarEnd& far, std::uint64_t in_key, std::uint64_t out_key,
              std::uint64_t out_bytes, std::uint64_t seed);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  bool Open();
  // Closes and delivers what the component had queued before it closed.
  void Close();
  // The kernel drops what is still in flight when the far end goes (the
  // hang-up flushes the line), as it would on a wire: see StreamCheck::AllowGap.
  void FarEndGoes() { in_.AllowGap(); }

  // Pumps and sends until `done`; false once nothing moved for `stall`.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds stall);
  void PumpFor(std::chrono::microseconds span);

  std::uint64_t in_received() const { return in_.received(); }
  std::uint64_t in_wrong() const { return in_.wrong(); }
  std::uint64_t in_first_wrong() const { return in_.first_wrong(); }
  std::uint64_t in_skipped() const { return in_.skipped(); }
  std::uint64_t out_sent() const { return sent_; }
  int hangups() const { return hangups_; }

 private:
  void TopUp();
  void Pump();

  serial::TComm& comm_;
  FarEnd& far_;
  StreamCheck in_;
  KeyedStream out_;
  const std::uint64_t out_bytes_;
  std::mt19937_64 rng_;
  std::vector<std::uint8_t> block_;
  std::uint64_t sent_ = 0;
  bool refused_ = false;
  int hangups_ = 0;
};

}  // namespace soak
