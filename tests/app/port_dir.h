// A port table of the test's own: QUILLARY_PORTS points at a temporary
// directory of COMn links while the object lives.
#pragma once

#include <QTemporaryDir>
#include <string>

class PortDir {
 public:
  PortDir();
  ~PortDir();
  PortDir(const PortDir&) = delete;
  PortDir& operator=(const PortDir&) = delete;

  void Link(const std::string& com_name, const std::string& device);

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
  bool had_previous_;
};

// Keeps a device open, the way another program would, in a child process.
class HeldDevice {
 public:
  explicit HeldDevice(const std::string& path);
  ~HeldDevice();
  HeldDevice(const HeldDevice&) = delete;
  HeldDevice& operator=(const HeldDevice&) = delete;

 private:
  int pid_ = -1;
  int release_ = -1;  // closing it lets the child go
};
