// Serial devices coming and going, as udev announces them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct DeviceEvent {
  std::string action;     // "add", "remove", "change", "bind", ...
  std::string subsystem;  // "tty", "usb", ...
};

class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // Readable while events wait; -1 when none can ever come.
  virtual int Fd() const = 0;
  // The events waiting now, at most a bounded batch; never blocks.
  virtual std::vector<DeviceEvent> Receive() = 0;
};

// udev's tty events. Without libudev's context or a udev daemon the monitor
// simply reports nothing.
std::unique_ptr<DeviceEventSource> OpenDeviceEvents();

namespace testing {

// Stands in for udev: events the test adds come out of every source it
// handed out, which stays usable after the script is gone.
class DeviceEventScript {
 public:
  DeviceEventScript();
  void Add(const std::string& action, const std::string& subsystem);
  std::unique_ptr<DeviceEventSource> Source();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace testing

namespace detail {

// OpenDeviceEvents hands out what `make` gives while set; empty restores udev.
void SetDeviceEventsForTest(std::function<std::unique_ptr<DeviceEventSource>()> make);

}  // namespace detail

}  // namespace platform
