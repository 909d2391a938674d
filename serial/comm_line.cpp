// Line control beyond the settings: modem lines present or not, break, and
// the control block read back.
#include "platform/comm/comm.h"
#include "platform/win/sync.h"
#include "serial/comm.h"

namespace serial {

bool TComm::HasModemLines() {
  DWORD status = 0;
  return platform::GetCommModemStatus(hCommFile, &status) != platform::FALSE;
}

bool TComm::SetBreak() {
  return platform::SetCommBreak(hCommFile) != platform::FALSE;
}

bool TComm::ClearBreak() {
  return platform::ClearCommBreak(hCommFile) != platform::FALSE;
}

bool TComm::SendBreak(unsigned ms) {
  if (!SetBreak()) return false;
  platform::Sleep(ms);
  return ClearBreak();
}

bool TComm::ReadCommState(platform::DCB& dcb) {
  return platform::GetCommState(hCommFile, &dcb) != platform::FALSE;
}

}  // namespace serial
