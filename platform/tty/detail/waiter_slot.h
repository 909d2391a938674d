// A tty's one modem waiter, for the lines the last port-event wait's mask
// needs: started as such a wait starts, stopped when a mask no longer needs
// those lines. One that gave up is kept, so that each wait does not try the
// driver again. The waiter is made by an injected factory. Not thread-safe:
// the tty device's lock guards it. Internal to the platform layer.
#pragma once

#include <functional>
#include <memory>

#include "platform/tty/detail/modem_waiter.h"
#include "platform/types.h"

namespace platform::detail {

class WaiterSlot {
 public:
  using Make = std::function<std::unique_ptr<ModemWaiter>(int lines)>;

  explicit WaiterSlot(Make make) : make_(std::move(make)) {}

  // A wait on `mask` starts.
  void Need(DWORD mask);
  // The mask became `mask`.
  void Keep(DWORD mask);
  void Stop();
  // The waiter reports every change of the lines it was made for.
  bool Watching() const { return waiter_ && waiter_->Watching(); }
  int Lines() const { return lines_; }

 private:
  Make make_;
  std::unique_ptr<ModemWaiter> waiter_;
  int lines_ = 0;
};

}  // namespace platform::detail
