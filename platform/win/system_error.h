// The system's own error behind the last error code, kept per thread beside
// GetLastError: the errno of the call that failed and, for a port refused as
// in use, the processes seen holding it. The component reads only the code;
// diagnostics (the trace, quillary-ports) read this too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// 0 when the last error had no system cause.
int GetLastSystemError();
// For a port refused as busy (EBUSY): the processes seen holding it, from
// /proc or a UUCP lock. Empty when none could be told.
std::vector<pid_t> GetLastErrorHolders();
// The system's text for an errno, e.g. "Permission denied".
std::string SystemErrorText(int error);
// For a port refused as busy by a UUCP lock that names no process: that lock
// file. Empty otherwise.
std::string GetLastErrorLock();
// The kept error in words: "locked by /run/lock/LCK..ttyUSB0, which names no
// process" for such a lock, else the system's text for the errno; empty
// without a system cause.
std::string LastSystemErrorText();

namespace detail {

// The backend notes the system failure behind the code it is about to
// return; the next SetLastError on this thread keeps it beside that code.
void NoteSystemError(int error, std::vector<pid_t> holders = {}, const std::string& lock = {});
// For SetLastError: the note becomes the kept error (none without a note).
void KeepNotedSystemError();

}  // namespace detail

}  // namespace platform
