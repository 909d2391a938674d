/*
 * Backs a named serial port with plain memory, so that a test can play the other end of the line.
 * The test's MemoryDevice and the MemoryPort opened on it share one Impl, whose mutex guards its
 * changing state: Feed fills rx for Read, Write fills tx for TakeWritten, and applied settings are
 * stored for the test to look at. Calls that can let waiting I/O go on run the kick callback the
 * port was given. OpenMemoryDevice finds the Impl by name in a registry and lets one port at a
 * time hold it.
 */
#include "platform/testing/memory_device.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/device/detail/dcb_termios.h"
#include "platform/device/detail/device.h"
#include "platform/testing/hooks.h"

namespace platform::testing {

struct MemoryDevice::Impl {
  std::string name;
  mutable std::mutex mutex;  // guards everything below
  bool open = false;
  bool gone = false;
  DWORD file_type = FILE_TYPE_CHAR;
  std::deque<BYTE> rx;
  std::vector<BYTE> tx;
  // Keeps growing for the life of the device: TakeWritten empties tx but leaves this total alone.
  std::size_t written_total = 0;
  DWORD events = 0;
  DWORD errors = 0;
  DWORD modem = 0;
  bool modem_lines = true;
  bool break_on = false;
  bool hold = false;
  std::size_t held_attempts = 0;
  std::size_t empty_reads = 0;
  std::size_t write_limit = 0;
  DCB state = detail::DefaultDcb();
  COMMTIMEOUTS timeouts{};
  DWORD mask = 0;
  std::vector<DeviceCall> calls;
  std::function<void()> kick;

  // Called with mutex held, so the callback must not call back into the device on the same thread:
  // the mutex is not recursive.
  void Kick() {
    if (kick) kick();
  }
};

namespace {

using Impl = MemoryDevice::Impl;

struct Registry {
  std::mutex mutex;
  // Weak, so that the registry does not keep a device alive once the test and any open port have
  // let go of it.
  std::map<std::string, std::weak_ptr<Impl>> devices;
};

Registry& Devices() {
  static Registry* registry = new Registry;  // usable during exit
  return *registry;
}

using detail::IoResult;
using detail::IoStatus;

// One open of a test device.
class MemoryPort final : public detail::Device {
 public:
  // Must not lock impl_->mutex: OpenMemoryDevice holds it while constructing the port.
  explicit MemoryPort(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~MemoryPort() override { Close(); }

  void SetKick(std::function<void()> kick) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->kick = std::move(kick);
  }
  // Takes what is there, up to size: with 5 bytes in rx and a size of 3 it gives 3 and leaves 2
  // for the next read. A vanished device gives kGone even if bytes are still waiting.
  IoResult Read(void* buffer, std::size_t size) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->gone) return {IoStatus::kGone, 0};
    if (impl_->rx.empty()) {
      ++impl_->empty_reads;
      return {IoStatus::kWouldBlock, 0};
    }
    std::size_t n = std::min(size, impl_->rx.size());
    std::copy_n(impl_->rx.begin(), n, static_cast<BYTE*>(buffer));
    impl_->rx.erase(impl_->rx.begin(), impl_->rx.begin() + static_cast<std::ptrdiff_t>(n));
    return {IoStatus::kOk, n};
  }
  IoResult Write(const void* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->gone) return {IoStatus::kGone, 0};
    // Tested after gone, so a write held back when the device vanishes fails on its next attempt
    // instead of staying held.
    if (impl_->hold) {
      ++impl_->held_attempts;
      return {IoStatus::kWouldBlock, 0};
    }
    auto p = static_cast<const BYTE*>(data);
    impl_->tx.insert(impl_->tx.end(), p, p + size);
    impl_->written_total += size;
    return {IoStatus::kOk, size};
  }
  // Write takes whatever size it is given; the limit is only reported here, for the caller to cut
  // its writes by.
  std::size_t WriteLimit() const override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->write_limit;
  }
  DWORD FileType() const override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->file_type;
  }
  // The queue sizes are ignored, since rx and tx grow as needed; only a vanished device makes this
  // fail.
  DWORD Setup(DWORD, DWORD) override { return Live(); }
  DWORD GetState(DCB* dcb) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    *dcb = impl_->state;
    return impl_->gone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
  }
  DWORD SetState(const DCB& dcb) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->gone) return ERROR_DEVICE_NOT_CONNECTED;
    impl_->state = dcb;
    return ERROR_SUCCESS;
  }
  void NoteTimeouts(const COMMTIMEOUTS& timeouts) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->timeouts = timeouts;
  }
  void NoteMask(DWORD mask) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mask = mask;
  }
  DWORD Flush(DWORD purge_flags) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Only rx can be purged: a byte that Write accepted counts as sent and stays in tx for the
    // test to take.
    if (purge_flags & PURGE_RXCLEAR) impl_->rx.clear();
    return ERROR_SUCCESS;
  }
  DWORD ModemStatus(DWORD* status) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->gone) return ERROR_DEVICE_NOT_CONNECTED;
    if (!impl_->modem_lines) return ERROR_NOT_SUPPORTED;
    *status = impl_->modem;
    return ERROR_SUCCESS;
  }
  DWORD SetBreak(bool on) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->gone) return ERROR_DEVICE_NOT_CONNECTED;
    impl_->break_on = on;
    return ERROR_SUCCESS;
  }
  // The output queue is always reported as 0, because Write moves its bytes to tx at once.
  void QueueSizes(COMSTAT* stat) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    *stat = COMSTAT{0, static_cast<DWORD>(impl_->rx.size()), 0};
  }
  detail::LineEvents SampleLines() override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    detail::LineEvents e{impl_->events, impl_->errors};
    // Clearing them makes each raised bit show up in one sample only; several RaiseEvents calls
    // before a sample merge into one result.
    impl_->events = impl_->errors = 0;
    return e;
  }
  void Record(const char* service, DWORD arg) override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->calls.push_back({service, arg});
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The destructor calls Close again. Without this test, an old port closed earlier and
    // destroyed later would mark the device free and drop the kick while a newer port has it open.
    if (closed_) return;
    closed_ = true;
    impl_->open = false;
    impl_->break_on = false;  // as a tty's close does
    // Kicks run under the same mutex, so once Close returns none is still running and no later one
    // reaches this port's callback.
    impl_->kick = nullptr;
  }

 private:
  DWORD Live() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->gone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
  }

  // Keeps the state alive while the port is open, even if the test has already destroyed its
  // MemoryDevice.
  std::shared_ptr<Impl> impl_;
  bool closed_ = false;  // guarded by impl_->mutex
};

}  // namespace

std::shared_ptr<MemoryDevice> MemoryDevice::Create(const std::string& name) {
  InstallHooks();
  auto impl = std::make_shared<Impl>();
  impl->name = name;
  Registry& r = Devices();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A second Create with the same name takes the entry over: later opens reach the new device,
  // while ports open on the old one keep its Impl.
  r.devices[name] = impl;
  return std::make_shared<MemoryDevice>(impl);
}

MemoryDevice::MemoryDevice(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

MemoryDevice::~MemoryDevice() {
  Registry& r = Devices();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.devices.find(impl_->name);
  // Erases the entry only if it is still this device's own, so destroying a replaced device leaves
  // its successor registered.
  if (it != r.devices.end() && it->second.lock() == impl_) r.devices.erase(it);
}

void MemoryDevice::Feed(const void* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto p = static_cast<const BYTE*>(data);
  impl_->rx.insert(impl_->rx.end(), p, p + size);
  impl_->Kick();
}

std::vector<BYTE> MemoryDevice::TakeWritten() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<BYTE> out;
  out.swap(impl_->tx);
  return out;
}

std::size_t MemoryDevice::WrittenCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->written_total;
}

void MemoryDevice::RaiseEvents(DWORD events, DWORD errors) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->events |= events;
  impl_->errors |= errors;
  impl_->Kick();
}

// Changes only what ModemStatus reports. It raises no event and does not kick, so a test that
// wants the change noticed calls RaiseEvents as well.
void MemoryDevice::SetModemStatus(DWORD ms_bits) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->modem = ms_bits;
}

void MemoryDevice::SetHasModemLines(bool present) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->modem_lines = present;
}

void MemoryDevice::HoldWrites(bool hold) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->hold = hold;
  // Kicks in both directions; it matters on release, when a write turned away earlier can be tried
  // again.
  impl_->Kick();
}

std::size_t MemoryDevice::HeldWriteAttempts() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->held_attempts;
}

std::size_t MemoryDevice::EmptyReadAttempts() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->empty_reads;
}

void MemoryDevice::SetWriteLimit(std::size_t max_bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->write_limit = max_bytes;
}

// The kick gets waiting I/O tried again, which then finds kGone. Unread bytes and settings are
// kept.
void MemoryDevice::Vanish() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->gone = true;
  impl_->Kick();
}

// Clears nothing but gone. A port still open from before works again and keeps the name busy: a
// new open gets ERROR_ACCESS_DENIED until that port is closed.
void MemoryDevice::Reappear() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->gone = false;
}

void MemoryDevice::SetFileType(DWORD type) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->file_type = type;
}

bool MemoryDevice::IsOpen() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->open;
}

DCB MemoryDevice::State() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state;
}

COMMTIMEOUTS MemoryDevice::Timeouts() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->timeouts;
}

DWORD MemoryDevice::EventMask() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->mask;
}

bool MemoryDevice::BreakOn() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->break_on;
}

std::vector<DeviceCall> MemoryDevice::Calls() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->calls;
}

void MemoryDevice::ClearCalls() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->calls.clear();
}

// Returns true when the name belongs to a test device, even if the open fails: then *error is set
// and *device left alone. False means the name is not registered here, and neither is touched.
bool OpenMemoryDevice(const std::string& name, std::unique_ptr<detail::Device>* device,
                      DWORD* error) {
  std::shared_ptr<Impl> impl;
  {
    Registry& r = Devices();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.devices.find(name);
    if (it == r.devices.end()) return false;
    // The strong reference is taken under the registry's lock, which is released before
    // impl->mutex is taken, so the two locks are never held together here.
    impl = it->second.lock();
  }
  if (!impl) return false;
  std::lock_guard<std::mutex> lock(impl->mutex);
  if (impl->gone) {
    *error = ERROR_FILE_NOT_FOUND;
  } else if (impl->open) {
    *error = ERROR_ACCESS_DENIED;
  } else {
    // Set under the same lock as the test above, so of two threads opening at once only one gets
    // the port.
    impl->open = true;
    *device = std::make_unique<MemoryPort>(impl);
  }
  return true;
}

}  // namespace platform::testing
