// An in-memory serial port for tests. Registered under a name, it is opened
// by CreateFileW like a real port and scripted from the test: bytes in,
// modem events, line errors, held or short writes, vanishing; and it records
// what the component asked of it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::testing {

struct DeviceCall {
  std::string service;  // "PurgeComm", "SetCommState", ...
  DWORD arg;            // PurgeComm flags, SetCommMask mask, ReadFile size...
};

class MemoryDevice {
 public:
  // Registers `name` ("COM7", "/mem/a", ...) until the object is destroyed.
  static std::shared_ptr<MemoryDevice> Create(const std::string& name);
  ~MemoryDevice();

  // The line side.
  void Feed(const void* data, std::size_t size);  // bytes arrive from the line
  std::vector<BYTE> TakeWritten();                // bytes the port sent
  std::size_t WrittenCount() const;
  // Completes a pending WaitCommEvent with the events the mask asks for;
  // `errors` (CE_*) are what the next ClearCommError returns.
  void RaiseEvents(DWORD events, DWORD errors = 0);
  void SetModemStatus(DWORD ms_bits);
  // Without modem lines (a pty's case) GetCommModemStatus fails with
  // ERROR_NOT_SUPPORTED. They are there by default.
  void SetHasModemLines(bool present);
  // Holds every write pending, as XOFF from the peer would.
  void HoldWrites(bool hold);
  // Write attempts the hold turned away. Each one was made for a write already
  // registered as pending, so a test can wait for this instead of a call-log
  // line (logged before the write starts).
  std::size_t HeldWriteAttempts() const;
  // Read attempts that found no byte; likewise made only for a read already
  // registered as pending.
  std::size_t EmptyReadAttempts() const;
  // Completes each write with at most this many bytes (0: no limit).
  void SetWriteLimit(std::size_t max_bytes);
  // The device disappears: pending and later I/O fails with
  // ERROR_DEVICE_NOT_CONNECTED, as a removed adapter does.
  void Vanish();
  // The device is back: it can be opened again.
  void Reappear();
  // What GetFileType reports for the device (FILE_TYPE_CHAR by default).
  void SetFileType(DWORD type);

  // What was applied.
  bool IsOpen() const;
  DCB State() const;
  COMMTIMEOUTS Timeouts() const;
  DWORD EventMask() const;
  bool BreakOn() const;
  std::vector<DeviceCall> Calls() const;
  void ClearCalls();

  struct Impl;
  explicit MemoryDevice(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::testing
