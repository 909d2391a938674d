/*
 * Turns the outcome of a platform call into one line on standard error. TraceCall puts together
 * the call name, its arguments and an outcome; for a failure, Failure adds the thread's last
 * error, any saved errno and the pids holding the resource. The pieces are formatted by TraceText
 * and the finished line goes through Printable to WriteLine. ReadTraceSetting caches the on/off
 * choice in g_trace_state.
 */
#include "platform/win/detail/trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/errors.h"
#include "platform/win/printable.h"
#include "platform/win/system_error.h"

namespace platform::detail {

// -1 means the environment has not been read yet; ReadTraceSetting replaces it with 0 or 1.
std::atomic<int> g_trace_state{-1};

// Just the exact value "1" turns tracing on; unset, empty or "true" all store 0. Relaxed order is
// enough because the flag publishes no other data.
bool ReadTraceSetting() {
  const char* value = std::getenv("QUILLARY_TRACE");
  const bool on = value && std::strcmp(value, "1") == 0;
  g_trace_state.store(on ? 1 : 0, std::memory_order_relaxed);
  return on;
}

namespace {

const char* CodeName(DWORD code) {
  switch (code) {
    case ERROR_INVALID_FUNCTION:
      return "invalid function";
    case ERROR_FILE_NOT_FOUND:
      return "file not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_INVALID_HANDLE:
      return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "not enough memory";
    case ERROR_GEN_FAILURE:
      return "general failure";
    case ERROR_NOT_SUPPORTED:
      return "not supported";
    case ERROR_INVALID_PARAMETER:
      return "invalid parameter";
    case ERROR_OPERATION_ABORTED:
      return "operation aborted";
    case ERROR_IO_INCOMPLETE:
      return "I/O incomplete";
    case ERROR_DEVICE_NOT_CONNECTED:
      return "device not connected";
    case ERROR_NOT_FOUND:
      return "not found";
    default:
      return "unknown";
  }
}

std::string Failure() {
  // Taken first, before the formatting calls below get a chance to change the last error.
  const DWORD code = GetLastError();
  std::string text = TraceText("failed: error %u (%s)", code, CodeName(code));
  if (int err = GetLastSystemError())
    text += TraceText(", errno %d: %s", err, LastSystemErrorText().c_str());
  std::vector<pid_t> holders = GetLastErrorHolders();
  for (std::size_t i = 0; i < holders.size(); ++i)
    text += TraceText("%s%d", i == 0 ? ", held by pid " : ", ", static_cast<int>(holders[i]));
  return text;
}

// One write(2) per line, so lines of several threads never mix.
void WriteLine(const std::string& line) {
  // write may change errno, which the code around the traced call may still want to read.
  const int saved = errno;
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    // An interrupted write is retried from the same offset; any other failure drops the rest of
    // the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  errno = saved;
}

}  // namespace

std::string TraceText(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length it wanted, not what it stored, so a 600-character text is cut to
  // the 511 that fit beside the terminator.
  return std::string(buffer, std::min<std::size_t>(n, sizeof buffer - 1));
}

std::string HandleText(HANDLE h) {
  return TraceText("%#llx", static_cast<unsigned long long>(h));
}

// The last error is consulted when ok is false, so call this before anything else can overwrite
// it. The newline is added after Printable so that it stays a real line end.
void TraceCall(const char* call, const std::string& args, BOOL ok, const std::string& result) {
  std::string outcome;
  if (ok)
    outcome = result.empty() ? "ok" : result;
  else if (GetLastError() == ERROR_IO_PENDING)
    outcome = "pending";
  else
    outcome = Failure();
  // A name or a link target may hold a newline; the line stays one line.
  WriteLine(Printable("quillary: " + std::string(call) + "(" + args + ") " + outcome) + "\n");
}

}  // namespace platform::detail
