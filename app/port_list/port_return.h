// Waiting for a port whose device went away to stand for a device again.
// The port watch says when to look (udev, the ports directory); a short poll
// covers what neither tells, such as a link outside the ports directory that
// leads to the device again. Nothing is opened to find out: the claim check
// decides, as it does for the port list.
#pragma once

#include <QObject>
#include <memory>
#include <string>

namespace platform {
class PortWatch;
}

class PortReturnWatch : public QObject {
  Q_OBJECT

 public:
  // `com_name` stood for a device that is gone; `lost` is that device's
  // PortFingerprint when it went.
  PortReturnWatch(std::string com_name, std::string lost, QObject* parent);
  ~PortReturnWatch() override;

 signals:
  // Once: the name stands for a device again that we may open and nobody holds.
  void returned();

 private:
  void Look();

  const std::string name_;
  const std::string lost_;
  // The same node may come back (a pty number is reused at once) only after
  // it was seen gone.
  bool seen_gone_ = false;
  bool done_ = false;
  std::unique_ptr<platform::PortWatch> watch_;
};
