// Zero-filled blocks that may be freed by another thread than the allocator.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform {

HLOCAL LocalAlloc(UINT uFlags, std::size_t uBytes);
// Returns null on success, the block itself on failure (as the original does).
HLOCAL LocalFree(HLOCAL hMem);

}  // namespace platform
