#include "platform/win/memory.h"

#include <cstdlib>

#include "platform/win/detail/test_hooks.h"
#include "platform/win/errors.h"

namespace platform {

// Every block is zero-filled (LMEM_ZEROINIT or not) and fixed; calloc/free
// are thread-safe, so a block may be freed by any thread.
HLOCAL LocalAlloc(UINT /*uFlags*/, std::size_t uBytes) {
  if (testing::ShouldFail(testing::Service::LocalAlloc)) return nullptr;
  void* block = std::calloc(1, uBytes == 0 ? 1 : uBytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

}  // namespace platform
