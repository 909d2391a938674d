// Noticing that the port table may have gained an entry: a tty added (udev)
// or an entry added to the ports directory (inotify). It only says "look
// again"; what is new is for the reader of the table to find out.
#pragma once

#include <memory>
#include <string>

#include "platform/ports/device_events.h"

namespace platform {

class PortWatch {
 public:
  // `ports_dir` may be empty (none watched) or not yet exist: then its
  // nearest existing ancestor is watched until it appears.
  PortWatch(std::string ports_dir, std::unique_ptr<DeviceEventSource> devices);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // Readable while something waits for TakeChanges; for a poll loop or a
  // socket notifier.
  int Fd() const { return epoll_; }
  // Takes what waits, never blocking; true when a tty was added or the ports
  // directory gained an entry (or appeared).
  bool TakeChanges();

 private:
  void Arm();
  bool TakeDirectoryChanges();
  bool TakeDeviceChanges();

  std::string ports_dir_;
  std::unique_ptr<DeviceEventSource> devices_;
  int epoll_ = -1;
  int inotify_ = -1;
  int watch_ = -1;
  bool watching_dir_ = false;  // else an ancestor, waiting for it
};

}  // namespace platform
