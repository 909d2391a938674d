/*
 * Snapshots form a stack per thread, linked through `outer`; the innermost one takes its picture
 * on the first look-up and reuses it after that.
 */
#include "platform/claim/holder_snapshot.h"

#include <optional>

#include "platform/claim/detail/holder_scope.h"

namespace platform::detail {

struct HolderScope {
  HolderScope* outer;
  std::optional<HolderPicture> picture;
};

namespace {

thread_local HolderScope* innermost = nullptr;

}  // namespace

const HolderPicture* ScopedPicture() {
  if (!innermost) return nullptr;
  // A nested snapshot takes its own picture, even when the outer one already has one.
  if (!innermost->picture) innermost->picture = HolderPicture::Take();
  return &*innermost->picture;
}

}  // namespace platform::detail

namespace platform {

HolderSnapshot::HolderSnapshot() : scope_(new detail::HolderScope{detail::innermost, {}}) {
  detail::innermost = scope_.get();
}

HolderSnapshot::~HolderSnapshot() {
  if (detail::innermost == scope_.get()) detail::innermost = scope_->outer;
}

}  // namespace platform
