// The services that read or fill a record, given none: a clear error on
// every kind of port, never a crash, and the port goes on working. Records
// that Windows makes optional stay optional.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/testing/memory_device.h"
#include "tests/platform/comm_test_util.h"
#include "tests/platform/net_servers.h"

namespace {

using namespace commtest;

struct NullCase {
  const char* service;
  std::function<BOOL(HANDLE)> without;  // the call with a null record
  std::function<BOOL(HANDLE)> with;     // the same call with one
};

const NullCase kCases[] = {
    {"GetCommState", [](HANDLE h) { return GetCommState(h, nullptr); },
     [](HANDLE h) {
       DCB dcb{};
       return GetCommState(h, &dcb);
     }},
    {"SetCommState", [](HANDLE h) { return SetCommState(h, nullptr); },
     [](HANDLE h) {
       DCB dcb{};
       return GetCommState(h, &dcb) && SetCommState(h, &dcb);
     }},
    {"GetCommTimeouts", [](HANDLE h) { return GetCommTimeouts(h, nullptr); },
     [](HANDLE h) {
       COMMTIMEOUTS t{};
       return GetCommTimeouts(h, &t);
     }},
    {"SetCommTimeouts", [](HANDLE h) { return SetCommTimeouts(h, nullptr); },
     [](HANDLE h) {
       COMMTIMEOUTS t = ReadTimeouts(100, 0, 0);
       return SetCommTimeouts(h, &t);
     }},
    {"GetCommModemStatus", [](HANDLE h) { return GetCommModemStatus(h, nullptr); },
     [](HANDLE h) {
       // A pty has no modem lines and says so; the record was taken all the same.
       DWORD ms = 0;
       return GetCommModemStatus(h, &ms) || GetLastError() == ERROR_NOT_SUPPORTED;
     }},
};

// One open port of each kind the services serve.
struct Port {
  std::shared_ptr<platform::testing::MemoryDevice> memory;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<nettest::ComPortServer> server;
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Port() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

enum class Kind { kMemory, kTty, kNetwork };

std::unique_ptr<Port> OpenKind(Kind kind) {
  auto port = std::make_unique<Port>();
  switch (kind) {
    case Kind::kMemory:
      port->memory = platform::testing::MemoryDevice::Create("/mem/records");
      port->h = OpenPort("/mem/records");
      break;
    case Kind::kTty:
      port->pty = std::make_unique<PtyPair>();
      port->h = OpenPort(port->pty->slave());
      break;
    case Kind::kNetwork:
      port->server = std::make_unique<nettest::ComPortServer>();
      port->h = OpenPort(port->server->Url());
      break;
  }
  return port;
}

class NullRecords : public ::testing::TestWithParam<Kind> {};

TEST_P(NullRecords, AreRefusedAsAnInvalidParameterAndThePortGoesOn) {
  auto port = OpenKind(GetParam());
  ASSERT_NE(port->h, INVALID_HANDLE_VALUE) << GetLastError();
  for (const NullCase& c : kCases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.without(port->h)) << c.service;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.service;
    EXPECT_TRUE(c.with(port->h)) << c.service << " after the refusal: " << GetLastError();
  }
  // A bad handle is told as such, record or not.
  for (const NullCase& c : kCases) {
    EXPECT_FALSE(c.without(INVALID_HANDLE_VALUE)) << c.service;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.service;
  }
}

TEST_P(NullRecords, ClearCommErrorTakesNeitherRecordOrBoth) {
  auto port = OpenKind(GetParam());
  ASSERT_NE(port->h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD errors = 1;
  COMSTAT stat{};
  EXPECT_TRUE(ClearCommError(port->h, nullptr, nullptr)) << GetLastError();
  EXPECT_TRUE(ClearCommError(port->h, &errors, nullptr)) << GetLastError();
  EXPECT_EQ(errors, 0u);
  EXPECT_TRUE(ClearCommError(port->h, nullptr, &stat)) << GetLastError();
  EXPECT_EQ(stat.cbInQue, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ports, NullRecords,
                         ::testing::Values(Kind::kMemory, Kind::kTty, Kind::kNetwork),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kind::kMemory:
                               return "Memory";
                             case Kind::kTty:
                               return "Tty";
                             default:
                               return "Network";
                           }
                         });

}  // namespace
