#include "platform/tty/detail/waiter_slot.h"

#include "platform/tty/detail/line_watch.h"

namespace platform::detail {

void WaiterSlot::Need(DWORD mask) {
  const int lines = ModemLinesFor(mask);
  if (lines == 0 || (waiter_ && lines == lines_)) return;
  Stop();
  waiter_ = make_(lines);
  lines_ = lines;
  waiter_->Start();
}

// A waiter for lines the mask no longer needs would only wake us.
void WaiterSlot::Keep(DWORD mask) {
  if (waiter_ && ModemLinesFor(mask) != lines_) Stop();
}

void WaiterSlot::Stop() {
  if (waiter_) waiter_->Stop();
  waiter_.reset();
  lines_ = 0;
}

}  // namespace platform::detail
