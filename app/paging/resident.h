// The process's resident memory, as VmRSS counts it.
#pragma once

#include <cstddef>

namespace paging {

// 0 when /proc cannot tell.
size_t ResidentBytes();

}  // namespace paging
