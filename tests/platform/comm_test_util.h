// Small helpers shared by the comm service tests.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/comm.h"
#include "platform/errors.h"
#include "platform/sync.h"

namespace commtest {

using namespace platform;

inline std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

inline HANDLE Open(const std::string& name) {
  std::u16string wide = Wide(name);
  return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, 0);
}

// A pty pair: the test plays the line on the master side.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
};

// An OVERLAPPED with its own manual-reset event.
struct Request {
  OVERLAPPED ov{};
  Request() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Request() { CloseHandle(ov.hEvent); }
  bool Signalled(DWORD ms) { return WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0; }
};

inline COMMTIMEOUTS ReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
  return COMMTIMEOUTS{interval, multiplier, constant, 0, 0};
}

}  // namespace commtest
