/*
 * Runs one TComm against a FarEnd from a single thread. The constructor hooks received data into
 * the stream check and counts hang-ups; after Open, each pump first tops up the outbound stream
 * and then delivers messages. Sending is paced by the far end's received count, which another
 * thread updates.
 */
#include "bench/soak/port_session.h"

#include <algorithm>

#include "platform/win/messages.h"
#include "tests/support/open_port.h"

namespace soak {

namespace {

constexpr std::uint64_t kWindow = 1 << 20;
constexpr std::uint64_t kLargestBlock = 8192;

}  // namespace

PortSession::PortSession(serial::TComm& comm, FarEnd& far, std::uint64_t in_key,
                         std::uint64_t out_key, std::uint64_t out_bytes, std::uint64_t seed)
    : comm_(comm), far_(far), in_(in_key), out_(out_key), out_bytes_(out_bytes), rng_(seed) {
  comm_.SetOnReceiveData([this](serial::TObject*, void* buffer, platform::WORD length) {
    in_.Take(static_cast<const std::uint8_t*>(buffer), length);
  });
  comm_.SetOnRequestHangup([this](serial::TObject*) { ++hangups_; });
}

PortSession::~PortSession() {
  // The component outlives the session and its handlers hold this, so they must be cleared here.
  comm_.SetOnReceiveData({});
  comm_.SetOnRequestHangup({});
}

bool PortSession::Open() {
  comm_.SetCommName(test_support::Wide(far_.slave()));
  try {
    comm_.StartComm();
  } catch (const serial::ECommsError&) {
    return false;
  }
  return true;
}

void PortSession::Close() {
  in_.AllowGap();
  comm_.StopComm();
  platform::PumpMessages(0);
}

void PortSession::TopUp() {
  // The min keeps the unsigned difference from wrapping if the far end has counted more than was
  // sent. The window is tested before each block, so 1048575 bytes outstanding still admits
  // another 8192.
  while (!refused_ && sent_ < out_bytes_ && sent_ - std::min(sent_, far_.received()) < kWindow) {
    const std::uint64_t size =
        std::min<std::uint64_t>(out_bytes_ - sent_, 1 + rng_() % kLargestBlock);
    block_.resize(size);
    out_.Fill(block_.data(), size);
    if (!comm_.WriteCommData(block_.data(), static_cast<platform::WORD>(size))) {
      refused_ = true;  // the rest of the stream is never sent
      return;
    }
    sent_ += size;
  }
}

void PortSession::Pump() {
  TopUp();
  platform::PumpMessages(1);
}

bool PortSession::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds stall) {
  auto last_move = std::chrono::steady_clock::now();
  std::uint64_t seen = 0;
  while (!done()) {
    Pump();
    // Movement in either direction or a hang-up restarts the stall clock.
    const std::uint64_t moved = in_received() + far_.received() + hangups_;
    const auto now = std::chrono::steady_clock::now();
    if (moved != seen) {
      seen = moved;
      last_move = now;
    } else if (now - last_move > stall) {
      return false;
    }
  }
  return true;
}

void PortSession::PumpFor(std::chrono::microseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  // Pumps at least once, even for a zero span.
  do {
    Pump();
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace soak
