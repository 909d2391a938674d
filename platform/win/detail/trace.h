// The device-service trace: with QUILLARY_TRACE=1 each comm service call
// writes one line to stderr, e.g.
//   quillary: SetCommState(0x1004, 9600 8N1) ok
//   quillary: CreateFileW("COM3" -> /dev/ttyUSB0) failed: error 5 (access denied),
//             errno 16: Device or resource busy
// An extension for finding out why a port does not open; silent unless asked
// for. Internal to the platform layer.
#pragma once

#include <atomic>
#include <string>

#include "platform/types.h"

namespace platform::detail {

// -1 until the variable is read, then 0 or 1.
extern std::atomic<int> g_trace_state;
bool ReadTraceSetting();

// Costs one relaxed load per call once the variable has been read.
inline bool TraceOn() {
  int state = g_trace_state.load(std::memory_order_relaxed);
  return state < 0 ? ReadTraceSetting() : state != 0;
}

// printf-style, for the arguments of a line.
std::string TraceText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string HandleText(HANDLE h);

// "quillary: CALL(ARGS) OUTCOME": `result` when it succeeded (e.g. "= 12
// bytes", "ok" when empty), "pending" for ERROR_IO_PENDING, otherwise the
// failure with GetLastError and the kept system error.
void TraceCall(const char* call, const std::string& args, BOOL ok, const std::string& result = {});

}  // namespace platform::detail
