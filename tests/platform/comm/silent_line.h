// A device with no bytes, no settings and no lines of its own: fakes of a
// line derive from it and give only what their case is about.
#pragma once

#include "platform/device/detail/device.h"

namespace platform::detail {

class SilentLine : public Device {
 public:
  IoResult Read(void*, std::size_t) override { return {IoStatus::kWouldBlock, 0}; }
  IoResult Write(const void*, std::size_t size) override { return {IoStatus::kOk, size}; }
  DWORD FileType() const override { return FILE_TYPE_CHAR; }
  DWORD Setup(DWORD, DWORD) override { return ERROR_SUCCESS; }
  DWORD GetState(DCB*) override { return ERROR_SUCCESS; }
  DWORD SetState(const DCB&) override { return ERROR_SUCCESS; }
  DWORD Flush(DWORD) override { return ERROR_SUCCESS; }
  DWORD ModemStatus(DWORD* status) override {
    *status = 0;
    return ERROR_SUCCESS;
  }
  DWORD SetBreak(bool) override { return ERROR_SUCCESS; }
  void QueueSizes(COMSTAT* stat) override { *stat = COMSTAT{}; }
};

}  // namespace platform::detail
