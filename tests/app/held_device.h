// Keeps a device open, the way another program would, in a child process.
#pragma once

#include <string>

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
