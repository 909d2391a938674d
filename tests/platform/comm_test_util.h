// Small helpers shared by the comm service tests.
#pragma once

#include <string>

#include "platform/comm/comm.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "tests/support/open_port.h"
#include "tests/support/pty_pair.h"

namespace commtest {

using namespace platform;

using test_support::OpenPort;
using test_support::PtyPair;
using test_support::Wide;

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
