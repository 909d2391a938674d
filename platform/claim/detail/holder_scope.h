// The picture of the HolderSnapshot this thread is inside, if any.
#pragma once

#include "platform/claim/detail/port_holders.h"

namespace platform::detail {

// The innermost snapshot's picture, taken now when this is its first use;
// null outside every snapshot of this thread.
const HolderPicture* ScopedPicture();

}  // namespace platform::detail
