// Taking a port for ourselves before open(2), which already raises DTR on a
// real line: refused while another program has the device open or a live
// UUCP lock names it, as Windows refuses a COM port that is in use.
#pragma once

#include <string>

#include "platform/claim/detail/uucp_lock.h"
#include "platform/ports/detail/device_kind.h"
#include "platform/types.h"

namespace platform::detail {

class PortClaim {
 public:
  // ERROR_SUCCESS when the port may be opened, holding our lock file until
  // Release. A path that does not stat is left for open(2) to report.
  DWORD Take(const std::string& path);
  void Release() { lock_.Release(); }

  // A character device, which must then turn out to be a tty.
  bool IsDevice() const { return kind_ == DeviceKind::kSerial || kind_ == DeviceKind::kPtySlave; }
  // TIOCEXCL only here: a pty keeps it while its master lives on, long after
  // we are gone.
  bool IsRealSerial() const { return kind_ == DeviceKind::kSerial; }

 private:
  DeviceKind kind_ = DeviceKind::kNotADevice;
  UucpLock lock_;
};

}  // namespace platform::detail
