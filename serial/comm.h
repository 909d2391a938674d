// TComm: a serial port with its line settings, a read thread and a write
// thread, whose events are raised in the thread that created it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win/messages.h"
#include "serial/component.h"
#include "serial/exception.h"

namespace serial {

using platform::DWORD;
using platform::HANDLE;
using platform::HWND;
using platform::WORD;

enum class TParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : std::uint8_t { _1, _1_5, _2 };
enum class TByteSize : std::uint8_t { _5, _6, _7, _8 };
enum class TDtrControl : std::uint8_t { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl : std::uint8_t {
  RtsEnable,
  RtsDisable,
  RtsHandshake,
  RtsTransmissionAvailable
};

class ECommsError : public Exception {
 public:
  using Exception::Exception;
};

class TComm;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TReceiveDataEvent = std::function<void(TObject* Sender, void* Buffer, WORD BufferLength)>;
using TReceiveErrorEvent = std::function<void(TObject* Sender, DWORD EventMask)>;
using TModemStateChangeEvent = std::function<void(TObject* Sender, DWORD ModemEvent)>;
using TSendDataEmptyEvent = std::function<void(TObject* Sender)>;

// Notification messages (to the hidden window) and the write thread's message.
inline constexpr platform::UINT PM_RX_DATA = platform::WM_USER + 1;
inline constexpr platform::UINT PM_RX_ERROR = platform::WM_USER + 2;
inline constexpr platform::UINT PM_HANGUP_REQUEST = platform::WM_USER + 3;
inline constexpr platform::UINT PM_MODEM_CHANGE = platform::WM_USER + 4;
inline constexpr platform::UINT PM_TX_EMPTY = platform::WM_USER + 5;
// The same number as PM_RX_DATA: the two never meet, as this one goes only to
// the write thread's queue (no window) and that one only to the hidden window.
inline constexpr platform::UINT PM_TX_WRITE = platform::WM_USER + 1;

// Modem event bits: lParam of PM_MODEM_CHANGE, ModemEvent of the event.
inline constexpr platform::DWORD kModemEventRing = 4;     // a ring was seen (EV_RING)
inline constexpr platform::DWORD kModemEventCarrier = 8;  // carrier detect changed (EV_RLSD)

class TReadThread;
class TWriteThread;

class TComm : public TComponent {
 public:
  explicit TComm(TComponent* AOwner);
  ~TComm() override;

  void StartComm();
  void StopComm();
  DWORD GetModemState();
  // The settings the open port has now, as GetCommState reads them back;
  // false when no port is open or the read fails.
  bool ReadBackState(platform::DCB& dcb) const;
  bool WriteCommData(const char16_t* pDataToWrite, WORD dwSizeofDataToWrite);
  // Byte-oriented convenience over WriteCommData; same result.
  bool WriteCommData(const void* pDataToWrite, WORD dwSizeofDataToWrite);

  // Beside the seed's interface: line control for the bench panel.
  // True while the open port has modem lines to report (a serial adapter, an
  // RFC 2217 port); false on a pty or raw TCP port, and once closed or gone.
  bool HasModemLines();
  // SetBreak holds the line in the break state until ClearBreak. SendBreak
  // does both around a pause of `ms`, in the calling thread. False when the
  // port is closed or refused it; GetLastError says why.
  bool SetBreak();
  bool ClearBreak();
  bool SendBreak(unsigned ms);
  // The control block as the open port reports it: what the line took, DTR
  // and RTS as the driver or the server has them. False when closed.
  bool ReadCommState(platform::DCB& dcb);

  HANDLE Handle() const { return hCommFile; }
  bool SendDataEmpty() const { return FSendDataEmpty.load(); }

  // Published properties.
  const std::u16string& CommName() const { return FCommName; }
  void SetCommName(const std::u16string& value);
  DWORD BaudRate() const { return FBaudRate; }
  void SetBaudRate(DWORD value);
  bool ParityCheck() const { return FParityCheck; }
  void SetParityCheck(bool value);
  bool Outx_CtsFlow() const { return FOutx_CtsFlow; }
  void SetOutx_CtsFlow(bool value);
  bool Outx_DsrFlow() const { return FOutx_DsrFlow; }
  void SetOutx_DsrFlow(bool value);
  TDtrControl DtrControl() const { return FDtrControl; }
  void SetDtrControl(TDtrControl value);
  bool DsrSensitivity() const { return FDsrSensitivity; }
  void SetDsrSensitivity(bool value);
  bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
  void SetTxContinueOnXoff(bool value);
  bool Outx_XonXoffFlow() const { return FOutx_XonXoffFlow; }
  void SetOutx_XonXoffFlow(bool value);
  bool Inx_XonXoffFlow() const { return FInx_XonXoffFlow; }
  void SetInx_XonXoffFlow(bool value);
  bool ReplaceWhenParityError() const { return FReplaceWhenParityError; }
  void SetReplaceWhenParityError(bool value);
  bool IgnoreNullChar() const { return FIgnoreNullChar; }
  void SetIgnoreNullChar(bool value);
  TRtsControl RtsControl() const { return FRtsControl; }
  void SetRtsControl(TRtsControl value);
  WORD XonLimit() const { return FXonLimit; }
  void SetXonLimit(WORD value);
  WORD XoffLimit() const { return FXoffLimit; }
  void SetXoffLimit(WORD value);
  TByteSize ByteSize() const { return FByteSize; }
  void SetByteSize(TByteSize value);
  TParity Parity() const { return FParity; }
  void SetParity(TParity value);
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits value);
  char XonChar() const { return FXonChar; }
  void SetXonChar(char value);
  char XoffChar() const { return FXoffChar; }
  void SetXoffChar(char value);
  char ReplacedChar() const { return FReplacedChar; }
  void SetReplacedChar(char value);
  DWORD ReadIntervalTimeout() const { return FReadIntervalTimeout; }
  void SetReadIntervalTimeout(DWORD value);
  DWORD ReadTotalTimeoutMultiplier() const { return FReadTotalTimeoutMultiplier; }
  void SetReadTotalTimeoutMultiplier(DWORD value);
  DWORD ReadTotalTimeoutConstant() const { return FReadTotalTimeoutConstant; }
  void SetReadTotalTimeoutConstant(DWORD value);
  DWORD WriteTotalTimeoutMultiplier() const { return FWriteTotalTimeoutMultiplier; }
  void SetWriteTotalTimeoutMultiplier(DWORD value);
  DWORD WriteTotalTimeoutConstant() const { return FWriteTotalTimeoutConstant; }
  void SetWriteTotalTimeoutConstant(DWORD value);

  const TReceiveDataEvent& OnReceiveData() const { return FOnReceiveData; }
  void SetOnReceiveData(TReceiveDataEvent value) { FOnReceiveData = std::move(value); }
  const TReceiveErrorEvent& OnReceiveError() const { return FOnReceiveError; }
  void SetOnReceiveError(TReceiveErrorEvent value) { FOnReceiveError = std::move(value); }
  const TModemStateChangeEvent& OnModemStateChange() const { return FOnModemStateChange; }
  void SetOnModemStateChange(TModemStateChangeEvent value) {
    FOnModemStateChange = std::move(value);
  }
  const TNotifyEvent& OnRequestHangup() const { return FOnRequestHangup; }
  void SetOnRequestHangup(TNotifyEvent value) { FOnRequestHangup = std::move(value); }
  const TSendDataEmptyEvent& OnSendDataEmpty() const { return FOnSendDataEmpty; }
  void SetOnSendDataEmpty(TSendDataEmptyEvent value) { FOnSendDataEmpty = std::move(value); }

 private:
  void ApplyCommState();
  void ApplyCommTimeouts();
  void StartThreads();
  void DiscardReadThread();
  void ReleaseOpenHandles();
  void ShutdownReadThread();
  void ShutdownWriteThread();

  void AllocateNotifyWindow();
  void DeallocateNotifyWindow();
  void NotifyWndProc(platform::TMessage& Msg);
  void DoReceiveData(void* Buffer, WORD BufferLength);
  void DoReceiveError(DWORD EventMask);
  void DoModemStateChange(DWORD ModemEvent);
  void DoRequestHangup();
  void DoSendDataEmpty();

  template <class T>
  void SetState(T& field, T value);
  template <class T>
  void SetTimeout(T& field, T value);

  TReadThread* ReadThread = nullptr;
  TWriteThread* WriteThread = nullptr;
  HANDLE hCommFile = 0;
  HANDLE hCloseEvent = 0;
  HWND FHWnd = 0;
  // Written by the GUI thread and the write thread.
  std::atomic<bool> FSendDataEmpty{true};

  std::u16string FCommName = u"COM2";
  DWORD FBaudRate = 9600;
  bool FParityCheck = false;
  bool FOutx_CtsFlow = false;
  bool FOutx_DsrFlow = false;
  TDtrControl FDtrControl = TDtrControl::DtrEnable;
  bool FDsrSensitivity = false;
  bool FTxContinueOnXoff = true;
  bool FOutx_XonXoffFlow = true;
  bool FInx_XonXoffFlow = true;
  bool FReplaceWhenParityError = false;
  bool FIgnoreNullChar = false;
  TRtsControl FRtsControl = TRtsControl::RtsEnable;
  WORD FXonLimit = 500;
  WORD FXoffLimit = 500;
  TByteSize FByteSize = TByteSize::_8;
  TParity FParity = TParity::None;
  TStopBits FStopBits = TStopBits::_1;
  char FXonChar = 17;
  char FXoffChar = 19;
  char FReplacedChar = 0;
  DWORD FReadIntervalTimeout = 100;
  DWORD FReadTotalTimeoutMultiplier = 0;
  DWORD FReadTotalTimeoutConstant = 0;
  DWORD FWriteTotalTimeoutMultiplier = 0;
  DWORD FWriteTotalTimeoutConstant = 0;

  TReceiveDataEvent FOnReceiveData;
  TNotifyEvent FOnRequestHangup;
  TReceiveErrorEvent FOnReceiveError;
  TModemStateChangeEvent FOnModemStateChange;
  TSendDataEmptyEvent FOnSendDataEmpty;
};

}  // namespace serial
