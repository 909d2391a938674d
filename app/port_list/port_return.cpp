#include "app/port_list/port_return.h"

#include <QSocketNotifier>
#include <QTimer>

#include "app/port_list/port_fingerprint.h"
#include "platform/claim/port_check.h"
#include "platform/ports/port_table.h"
#include "platform/ports/port_watch.h"

namespace {

// Well inside the second a returning device may take to be reopened, and
// only a stat and a table read each time while the device is away.
constexpr int kPollMs = 200;

}  // namespace

PortReturnWatch::PortReturnWatch(std::string com_name, std::string lost, QObject* parent)
    : QObject(parent),
      name_(std::move(com_name)),
      lost_(std::move(lost)),
      watch_(std::make_unique<platform::PortWatch>(platform::PortsDirectory(),
                                                   platform::OpenDeviceEvents())) {
  if (watch_->Fd() >= 0) {
    auto* notifier = new QSocketNotifier(watch_->Fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      if (watch_->TakeChanges()) Look();
    });
  }
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, &PortReturnWatch::Look);
  poll->start(kPollMs);
}

PortReturnWatch::~PortReturnWatch() = default;

void PortReturnWatch::Look() {
  if (done_) return;
  const std::string device = platform::ResolvePortName(name_);
  if (!platform::IsSerialDevice(device)) {
    seen_gone_ = true;
    return;
  }
  if (!seen_gone_ && PortFingerprint(device) == lost_) return;
  // Busy (a modem manager probing a new adapter) or not ours yet (udev still
  // setting its group): asked again at the next look.
  if (platform::CheckPort(device) != platform::PortCheck::kListable) return;
  done_ = true;
  emit returned();
}
