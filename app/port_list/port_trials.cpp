/*
 * Compares a record of the names with fresh reads of the port table, in one thread of its own.
 * Refresh sets flags under the mutex and wakes Run, which takes them and calls Pass; Pass picks
 * the unlisted names that changed or were busy, and Check reports those that may join. Only the
 * flags need the mutex, as the record belongs to the thread once it runs.
 */
#include "app/port_list/port_trials.h"

#include <cstdlib>

#include "app/port_list/port_fingerprint.h"
#include "app/port_list/port_tooltip.h"
#include "platform/claim/port_check.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_table.h"
#include "platform/win/errors.h"

namespace {

std::string ComName(unsigned n) {
  return "COM" + std::to_string(n);
}

// Names kLastPort and below, with their devices.
std::map<unsigned, std::string> ReadTable() {
  std::map<unsigned, std::string> table;
  for (const platform::PortEntry& entry : platform::PortTable()) {
    // Past "COM"; text without digits there gives 0, which the range test drops.
    const unsigned n = static_cast<unsigned>(std::strtoul(entry.com_name.c_str() + 3, nullptr, 10));
    if (n >= kFirstPort && n <= kLastPort) table.emplace(n, entry.device);
  }
  return table;
}

}  // namespace

bool IsBusy(const serial::ECommsError& error) {
  return error.Message() == "Error opening serial port" &&
         platform::GetLastError() == platform::ERROR_ACCESS_DENIED;
}

PortScanRecord PortScanRecord::Before() {
  PortScanRecord record;
  for (const auto& [n, device] : ReadTable()) {
    record.seen_[n] = PortFingerprint(device);
    record.device_[n] = device;
  }
  return record;
}

void PortScanRecord::Opened(unsigned n) {
  listed_.insert(n);
  // The device is kept too, so that Check can refuse a second name for it.
  if (auto it = device_.find(n); it != device_.end())
    listed_devices_.insert(platform::DeviceKey(it->second));
}

void PortScanRecord::Failed(unsigned n, bool busy) {
  // Any other failure leaves no mark: the name is tried again only when its fingerprint changes.
  if (busy) busy_.insert(n);
}

PortTrials::PortTrials(PortScanRecord start, std::function<void(const PortFound&)> found)
    : found_(std::move(found)), state_(std::move(start)), thread_([this] { Run(); }) {}

PortTrials::~PortTrials() {
  {
    // Though stop_ is atomic, it is set under the lock: set between Run's test and its sleep, the
    // wake-up would be lost and join() would hang.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PortTrials::Refresh(bool busy_too) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
    // A later Refresh(false) must not cancel a waiting Refresh(true).
    pending_busy_ = pending_busy_ || busy_too;
  }
  wake_.notify_one();
}

void PortTrials::Run() {
  for (;;) {
    bool busy_too = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (stop_) return;
      busy_too = pending_busy_;
      pending_ = pending_busy_ = false;
    }
    Pass(busy_too);
  }
}

void PortTrials::Pass(bool busy_too) {
  const std::map<unsigned, std::string> table = ReadTable();
  for (unsigned n = kFirstPort; n <= kLastPort && !stop_; ++n) {
    if (state_.listed_.count(n)) continue;
    const auto it = table.find(n);
    // A name not in the table gets an empty fingerprint. COM5 unplugged is thus recorded as a
    // change, and plugged in again it is another, even with the same node.
    const std::string device = it == table.end() ? std::string() : it->second;
    const std::string seen = PortFingerprint(device);
    const bool changed = seen != state_.seen_[n];
    if (!changed && !(busy_too && state_.busy_.count(n))) continue;
    // Recorded before the check, so a refused name is not checked at each pass.
    state_.seen_[n] = seen;
    state_.busy_.erase(n);
    if (!device.empty()) Check(n, device);
  }
}

void PortTrials::Check(unsigned n, const std::string& device) {
  const std::string key = platform::DeviceKey(device);
  if (state_.listed_devices_.count(key)) return;  // listed under another name
  switch (platform::CheckPort(device)) {
    case platform::PortCheck::kListable:
      state_.listed_.insert(n);
      state_.listed_devices_.insert(key);
      found_({ComName(n), PortTooltipText(device)});
      break;
    // Asked again each time the list opens, as the names busy at start.
    case platform::PortCheck::kBusy:
    case platform::PortCheck::kDenied:
      state_.busy_.insert(n);
      break;
    case platform::PortCheck::kNoPort:
      break;
  }
}
