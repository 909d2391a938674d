// Construction, the setting properties and how they reach the device.
#include "serial/comm.h"

#include <cstring>

#include "platform/comm/comm.h"

namespace serial {

namespace {

// Ordinal to device value: the enable members come first in both lists.
constexpr DWORD kDtrValue[] = {platform::DTR_CONTROL_ENABLE, platform::DTR_CONTROL_DISABLE,
                               platform::DTR_CONTROL_HANDSHAKE};
// Indexed by the TRtsControl ordinal, so the order must follow that enum;
// RtsTransmissionAvailable, ordinal 3, selects toggle.
constexpr DWORD kRtsValue[] = {platform::RTS_CONTROL_ENABLE, platform::RTS_CONTROL_DISABLE,
                               platform::RTS_CONTROL_HANDSHAKE, platform::RTS_CONTROL_TOGGLE};

}  // namespace

// The window has to exist before StartComm, whose threads are given a copy of FHWnd to notify.
TComm::TComm(TComponent* AOwner) : TComponent(AOwner) {
  if (!Designing()) AllocateNotifyWindow();
}

// Closing here keeps the threads from outliving the flag they write.
TComm::~TComm() {
  // Must come before the window goes, as both threads hold its handle until they are freed.
  StopComm();
  DeallocateNotifyWindow();
}

// Common path of the line-setting setters. An unchanged value causes no device traffic; a changed
// one is stored and, with the port open, sent along with all the other settings. On a closed port
// it just waits in the field until StartComm applies it.
template <class T>
void TComm::SetState(T& field, T value) {
  if (field == value) return;
  field = value;
  if (hCommFile != 0) ApplyCommState();
}

// The same scheme for the timeouts, kept apart so that changing one does not rewrite the line
// settings.
template <class T>
void TComm::SetTimeout(T& field, T value) {
  if (field == value) return;
  field = value;
  if (hCommFile != 0) ApplyCommTimeouts();
}

// Takes effect at the next StartComm; a port already open stays on its old device.
void TComm::SetCommName(const std::u16string& value) {
  FCommName = value;
}
void TComm::SetBaudRate(DWORD value) {
  SetState(FBaudRate, value);
}
void TComm::SetParityCheck(bool value) {
  SetState(FParityCheck, value);
}
void TComm::SetOutx_CtsFlow(bool value) {
  SetState(FOutx_CtsFlow, value);
}
void TComm::SetOutx_DsrFlow(bool value) {
  SetState(FOutx_DsrFlow, value);
}
void TComm::SetDtrControl(TDtrControl value) {
  SetState(FDtrControl, value);
}
void TComm::SetDsrSensitivity(bool value) {
  SetState(FDsrSensitivity, value);
}
void TComm::SetTxContinueOnXoff(bool value) {
  SetState(FTxContinueOnXoff, value);
}
void TComm::SetOutx_XonXoffFlow(bool value) {
  SetState(FOutx_XonXoffFlow, value);
}
void TComm::SetInx_XonXoffFlow(bool value) {
  SetState(FInx_XonXoffFlow, value);
}
void TComm::SetReplaceWhenParityError(bool value) {
  SetState(FReplaceWhenParityError, value);
}
void TComm::SetIgnoreNullChar(bool value) {
  SetState(FIgnoreNullChar, value);
}
void TComm::SetRtsControl(TRtsControl value) {
  SetState(FRtsControl, value);
}
void TComm::SetXonLimit(WORD value) {
  SetState(FXonLimit, value);
}
void TComm::SetXoffLimit(WORD value) {
  SetState(FXoffLimit, value);
}
void TComm::SetByteSize(TByteSize value) {
  SetState(FByteSize, value);
}
// Applied like the others: storing only would leave the line on its old parity.
void TComm::SetParity(TParity value) {
  SetState(FParity, value);
}
void TComm::SetStopBits(TStopBits value) {
  SetState(FStopBits, value);
}
void TComm::SetXonChar(char value) {
  SetState(FXonChar, value);
}
void TComm::SetXoffChar(char value) {
  SetState(FXoffChar, value);
}
void TComm::SetReplacedChar(char value) {
  SetState(FReplacedChar, value);
}
void TComm::SetReadIntervalTimeout(DWORD value) {
  SetTimeout(FReadIntervalTimeout, value);
}
void TComm::SetReadTotalTimeoutMultiplier(DWORD value) {
  SetTimeout(FReadTotalTimeoutMultiplier, value);
}
void TComm::SetReadTotalTimeoutConstant(DWORD value) {
  SetTimeout(FReadTotalTimeoutConstant, value);
}
void TComm::SetWriteTotalTimeoutMultiplier(DWORD value) {
  SetTimeout(FWriteTotalTimeoutMultiplier, value);
}
void TComm::SetWriteTotalTimeoutConstant(DWORD value) {
  SetTimeout(FWriteTotalTimeoutConstant, value);
}

// Builds the control block from the fields, so one changed property sends them all. Needs
// hCommFile set: StartComm assigns it before calling here, and SetState checks it.
void TComm::ApplyCommState() {
  platform::DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  // Read first so that members not assigned below, such as EofChar and EvtChar, keep the device's
  // values.
  platform::GetCommState(hCommFile, &dcb);
  dcb.BaudRate = FBaudRate;
  // The whole flag word is rebuilt; nothing read from the device survives.
  dcb.fBinary = 1;
  dcb.fParity = FParityCheck;
  dcb.fOutxCtsFlow = FOutx_CtsFlow;
  dcb.fOutxDsrFlow = FOutx_DsrFlow;
  // The enum ordinal is not the device value: DtrEnable is 0, which in the device's numbering
  // means disable, hence the table.
  dcb.fDtrControl = kDtrValue[static_cast<int>(FDtrControl)];
  dcb.fDsrSensitivity = FDsrSensitivity;
  dcb.fTXContinueOnXoff = FTxContinueOnXoff;
  dcb.fOutX = FOutx_XonXoffFlow;
  dcb.fInX = FInx_XonXoffFlow;
  dcb.fErrorChar = FReplaceWhenParityError;
  dcb.fNull = FIgnoreNullChar;
  dcb.fRtsControl = kRtsValue[static_cast<int>(FRtsControl)];
  // With this off, a line error does not block further reads and writes until the error is
  // cleared.
  dcb.fAbortOnError = 0;
  dcb.fDummy2 = 0;
  dcb.XonLim = FXonLimit;
  dcb.XoffLim = FXoffLimit;
  // Ordinals start at 0 for five data bits, so _8, ordinal 3, gives 8.
  dcb.ByteSize = static_cast<platform::BYTE>(static_cast<int>(FByteSize) + 5);
  // Parity and stop bits are cast without a table because their ordinals equal the device values
  // (None 0 to Space 4; _1 0, _1_5 1, _2 2). Reordering either enum would change what is sent.
  dcb.Parity = static_cast<platform::BYTE>(FParity);
  dcb.StopBits = static_cast<platform::BYTE>(FStopBits);
  dcb.XonChar = FXonChar;
  dcb.XoffChar = FXoffChar;
  dcb.ErrorChar = FReplacedChar;
  platform::SetCommState(hCommFile, &dcb);
}

// Assigns all five members, so nothing needs reading first. With the defaults, a read ends once
// 100 ms pass between two bytes, but waits without limit for the first one, and writes have no
// time limit.
void TComm::ApplyCommTimeouts() {
  platform::COMMTIMEOUTS timeouts;
  timeouts.ReadIntervalTimeout = FReadIntervalTimeout;
  timeouts.ReadTotalTimeoutMultiplier = FReadTotalTimeoutMultiplier;
  timeouts.ReadTotalTimeoutConstant = FReadTotalTimeoutConstant;
  timeouts.WriteTotalTimeoutMultiplier = FWriteTotalTimeoutMultiplier;
  timeouts.WriteTotalTimeoutConstant = FWriteTotalTimeoutConstant;
  platform::SetCommTimeouts(hCommFile, &timeouts);
}

}  // namespace serial
