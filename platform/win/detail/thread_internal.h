// Between thread.cpp and messages.cpp. Internal to the platform layer.
#pragma once

#include "platform/types.h"

namespace platform::detail {

// A fresh thread id (never reused).
DWORD NewThreadId();
// Gives the calling thread a chosen id (a TThread body, before it runs).
void BindCurrentThreadId(DWORD id);
// The thread `id` has ended (or is ending): its queue goes away, its windows
// are destroyed, and every message left is handed to its drop handler. Call
// without any lock held. Idempotent.
void EndThreadMessaging(DWORD id);

}  // namespace platform::detail
