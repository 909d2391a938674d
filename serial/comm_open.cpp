// Opening and closing the device, and the modem status lines.
#include "platform/comm/comm.h"
#include "platform/win/sync.h"
#include "serial/comm.h"

namespace serial {

// Until hCommFile is assigned, a failure closes just the local handle and leaves the component
// closed, so the caller may try again.
void TComm::StartComm() {
  if (hCommFile != 0) throw ECommsError("This serial port already opened");

  HANDLE hNewCommFile = platform::CreateFileW(
      FCommName.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL | platform::FILE_FLAG_OVERLAPPED, 0);
  if (hNewCommFile == platform::INVALID_HANDLE_VALUE)
    throw ECommsError("Error opening serial port");
  if (platform::GetFileType(hNewCommFile) != platform::FILE_TYPE_CHAR) {
    platform::CloseHandle(hNewCommFile);
    throw ECommsError("File handle is not a comm handle ");
  }
  if (!platform::SetupComm(hNewCommFile, 4096, 4096)) {
    platform::CloseHandle(hNewCommFile);
    throw ECommsError("Cannot setup comm buffer");
  }

  // Set before the two Apply calls below, which work on this member.
  hCommFile = hNewCommFile;
  platform::PurgeComm(hCommFile, platform::PURGE_TXABORT | platform::PURGE_RXABORT |
                                     platform::PURGE_TXCLEAR | platform::PURGE_RXCLEAR);
  FSendDataEmpty = true;
  ApplyCommTimeouts();
  ApplyCommState();

  // Manual reset and initially clear: once set, it stays set, so a single event can stop both
  // threads.
  hCloseEvent = platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, nullptr);
  if (hCloseEvent == 0) {
    platform::CloseHandle(hCommFile);
    hCommFile = 0;
    throw ECommsError("Unable to create event");
  }
  StartThreads();
}

// The handles go last because both threads use them until they are freed. A second call returns at
// once.
void TComm::StopComm() {
  if (hCommFile == 0) return;
  ShutdownReadThread();
  ShutdownWriteThread();
  ReleaseOpenHandles();
}

// StartThreads also calls this when a thread cannot be created; the zeroed hCommFile lets
// StartComm run again.
void TComm::ReleaseOpenHandles() {
  platform::CloseHandle(hCloseEvent);
  hCloseEvent = 0;
  platform::CloseHandle(hCommFile);
  hCommFile = 0;
}

// A result of 0 can mean either no line raised or a failed query; HasModemLines tells them apart.
DWORD TComm::GetModemState() {
  DWORD dwModemState = 0;
  if (platform::GetCommModemStatus(hCommFile, &dwModemState)) return dwModemState;
  return 0;
}

bool TComm::ReadBackState(platform::DCB& dcb) const {
  if (hCommFile == 0) return false;
  // From here on the caller's block is overwritten even if the read fails; with a closed port it
  // is left untouched.
  dcb = {};
  dcb.DCBlength = sizeof dcb;
  return platform::GetCommState(hCommFile, &dcb) != 0;
}

}  // namespace serial
