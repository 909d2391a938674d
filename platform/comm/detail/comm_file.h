// The kernel object behind a comm handle: a device and its overlapped engine.
// Internal to the platform layer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/comm/detail/overlapped_engine.h"
#include "platform/device/detail/device.h"
#include "platform/win/detail/handles.h"

namespace platform::detail {

class CommFile final : public KernelObject {
 public:
  explicit CommFile(std::unique_ptr<Device> device);
  ~CommFile() override;
  // Ends pending I/O (aborted), stops the engine and releases the device.
  void OnClose() override;
  bool TracesClose() const override { return true; }

  Device& device() { return *device_; }
  OverlappedEngine& engine() { return engine_; }

 private:
  std::unique_ptr<Device> device_;
  OverlappedEngine engine_;
  std::atomic<bool> closed_{false};
};

// Opens `name` (test device, path, or COM name); 0 with *error on failure.
// *path, when given, gets the device path the name stood for (empty for a
// test device or a name that stands for nothing).
HANDLE OpenCommFile(const std::string& name, DWORD* error, std::string* path = nullptr);

}  // namespace platform::detail
