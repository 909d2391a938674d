// A port as the comm services see it. Ttys and the in-memory test device
// implement it; the overlapped engine drives Read/Write and the line sampler.
// Internal to the platform layer.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/types.h"

namespace platform::detail {

enum class IoStatus { kOk, kWouldBlock, kGone };

struct IoResult {
  IoStatus status;
  std::size_t bytes;
  // kOk only: the device knows that nothing more waits right now, so a read
  // at once would block; the next poll reports what comes later.
  bool drained = false;
};

// Port events and CE_* flags that appeared since the previous sample.
struct LineEvents {
  DWORD events = 0;
  DWORD errors = 0;
};

struct LineSampling {
  // The lines are sampled on a timer the engine plans; false when the device
  // kicks on every event or has nothing to report.
  bool timed = false;
  // Changes of the modem lines the last watched mask needs come as a kick
  // (or there are no modem lines): the timer then only backs that up.
  bool modem_kicked = false;
};

class Device {
 public:
  virtual ~Device() = default;

  // The descriptor the engine polls; -1 when the device wakes the engine
  // itself through the kick handed to SetKick.
  virtual int PollFd() const { return -1; }
  virtual void SetKick(std::function<void()> /*kick*/) {}

  // Never block. kGone means the device has vanished for good.
  virtual IoResult Read(void* buffer, std::size_t size) = 0;
  virtual IoResult Write(const void* data, std::size_t size) = 0;
  // Largest count one write completes with; 0 means no limit.
  virtual std::size_t WriteLimit() const { return 0; }

  virtual DWORD FileType() const = 0;
  // Each returns ERROR_SUCCESS or the error the service reports.
  virtual DWORD Setup(DWORD in_queue, DWORD out_queue) = 0;
  virtual DWORD GetState(DCB* dcb) = 0;
  virtual DWORD SetState(const DCB& dcb) = 0;
  virtual void NoteTimeouts(const COMMTIMEOUTS& /*timeouts*/) {}
  virtual void NoteMask(DWORD /*mask*/) {}
  virtual DWORD Flush(DWORD purge_flags) = 0;  // the *CLEAR part of PurgeComm
  // ERROR_NOT_SUPPORTED when the device has no modem lines.
  virtual DWORD ModemStatus(DWORD* status) = 0;
  virtual DWORD SetBreak(bool on) = 0;
  virtual void QueueSizes(COMSTAT* stat) = 0;

  // Called as a port-event wait on `mask` starts: the device may begin to
  // watch the lines it needs and kick the engine on a change.
  virtual void WatchLines(DWORD /*mask*/) {}
  // How a pending port-event wait learns of line events.
  virtual LineSampling Sampling() { return {}; }
  virtual void RebaseLines() {}
  virtual LineEvents SampleLines() { return {}; }

  // Lets the test device log which service was called with what.
  virtual void Record(const char* /*service*/, DWORD /*arg*/) {}

  // Releases the device; later calls fail. Idempotent.
  virtual void Close() = 0;
};

}  // namespace platform::detail
