/*
 * Two event sources stand behind one interface: one reads tty events from a libudev monitor, the
 * other replays events a test has scripted. OpenDeviceEvents picks between them, asking the
 * installed test factory first under its mutex. Both sources pair a pollable descriptor with a
 * Receive that returns at once, so a caller polls Fd and then drains in batches. A scripted source
 * and its script share one pipe and queue, guarded by a mutex.
 */
#include "platform/ports/device_events.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <deque>

namespace platform {

namespace {

// Events beyond a batch stay queued and keep the descriptor readable, so a level-triggered poll
// reports them again.
constexpr std::size_t kBatch = 256;

std::string Text(const char* s) {
  return s ? s : "";
}

class UdevEvents : public DeviceEventSource {
 public:
  UdevEvents() {
    udev_ = udev_new();
    if (!udev_) return;
    // The "udev" group carries events after the daemon has run its rules, unlike the raw "kernel"
    // group.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) return;
    // A half-configured monitor is dropped, which makes Fd answer -1 and Receive return nothing.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
      return;
    }
    // Receive must never wait, whatever libudev's default.
    const int fd = udev_monitor_get_fd(monitor_);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~UdevEvents() override {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }
  UdevEvents(const UdevEvents&) = delete;
  UdevEvents& operator=(const UdevEvents&) = delete;

  int Fd() const override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

  std::vector<DeviceEvent> Receive() override {
    std::vector<DeviceEvent> events;
    while (monitor_ && events.size() < kBatch) {
      udev_device* device = udev_monitor_receive_device(monitor_);
      if (!device) break;
      events.push_back(
          {Text(udev_device_get_action(device)), Text(udev_device_get_subsystem(device))});
      // The strings belong to the device, so they are copied by Text before this reference goes.
      udev_device_unref(device);
    }
    return events;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

std::mutex& TestMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<std::unique_ptr<DeviceEventSource>()>& TestFactory() {
  static std::function<std::unique_ptr<DeviceEventSource>()> make;
  return make;
}

}  // namespace

std::unique_ptr<DeviceEventSource> OpenDeviceEvents() {
  {
    std::lock_guard<std::mutex> lock(TestMutex());
    // The factory runs with the mutex held, so it must not call OpenDeviceEvents or
    // SetDeviceEventsForTest itself.
    if (TestFactory()) return TestFactory()();
  }
  return std::make_unique<UdevEvents>();
}

namespace detail {

void SetDeviceEventsForTest(std::function<std::unique_ptr<DeviceEventSource>()> make) {
  std::lock_guard<std::mutex> lock(TestMutex());
  TestFactory() = std::move(make);
}

}  // namespace detail

namespace testing {

// A pipe holds one byte per queued event, so its read end is readable
// exactly while events wait.
struct DeviceEventScript::Shared {
  int pipe[2] = {-1, -1};
  std::mutex mutex;
  std::deque<DeviceEvent> queued;

  Shared() {
    // Without a pipe both ends stay -1: Fd reports that no events can come, and Add drops what it
    // is given.
    if (pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0) pipe[0] = pipe[1] = -1;
  }
  ~Shared() {
    if (pipe[0] >= 0) close(pipe[0]);
    if (pipe[1] >= 0) close(pipe[1]);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

namespace {

class ScriptedEvents : public DeviceEventSource {
 public:
  explicit ScriptedEvents(std::shared_ptr<DeviceEventScript::Shared> shared)
      : shared_(std::move(shared)) {}
  int Fd() const override { return shared_->pipe[0]; }
  std::vector<DeviceEvent> Receive() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::vector<DeviceEvent> events;
    char byte;
    // The queue is checked before a byte is taken, and byte and event leave together. With 300
    // queued, one call returns 256 and leaves 44 of each.
    while (events.size() < kBatch && !shared_->queued.empty() &&
           read(shared_->pipe[0], &byte, 1) == 1) {
      events.push_back(shared_->queued.front());
      shared_->queued.pop_front();
    }
    return events;
  }

 private:
  std::shared_ptr<DeviceEventScript::Shared> shared_;
};

}  // namespace

DeviceEventScript::DeviceEventScript() : shared_(std::make_shared<Shared>()) {}

void DeviceEventScript::Add(const std::string& action, const std::string& subsystem) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const char byte = 1;
  // The byte goes first: if the pipe is full the event is dropped, never queued without its byte.
  if (write(shared_->pipe[1], &byte, 1) == 1) shared_->queued.push_back({action, subsystem});
}

std::unique_ptr<DeviceEventSource> DeviceEventScript::Source() {
  return std::make_unique<ScriptedEvents>(shared_);
}

}  // namespace testing

}  // namespace platform
