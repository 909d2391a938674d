// The far end of one line: a pty master with a thread that writes the
// inbound stream into it and one that checks the outbound stream out of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "tests/support/pty_pair.h"

namespace soak {

inline constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

class FarEnd {
 public:
  // Throws std::runtime_error when the system gives no pseudo-terminal.
  FarEnd(std::uint64_t in_key, std::uint64_t out_key);
  ~FarEnd();
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  bool ok() const { return pty_.master() >= 0; }
  const std::string& slave() const { return pty_.slave(); }

  // Only once the port is open: bytes written before would be purged by
  // the open, and the stream would not start at its beginning.
  void Start(std::uint64_t in_bytes = kEndless);
  void Stop();
  // The line vanishes: the master goes while the port is still open.
  void CloseMaster();
  // The port is about to close: see StreamCheck::AllowGap.
  void AllowGap() { allow_gap_ = true; }

  std::uint64_t written() const { return written_; }
  std::uint64_t received() const { return received_; }
  std::uint64_t wrong() const { return wrong_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  void WriteLoop(std::uint64_t in_bytes);
  void ReadLoop();

  const std::uint64_t in_key_;
  const std::uint64_t out_key_;
  test_support::PtyPair pty_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> wrong_{0};
  std::atomic<std::uint64_t> skipped_{0};
  std::atomic<bool> allow_gap_{false};
  std::thread writer_;
  std::thread reader_;
};

}  // namespace soak
