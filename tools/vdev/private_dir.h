// The fallback ports folder lives in a shared /tmp, where another user could
// otherwise have made it first and plant links in it.
#pragma once

#include <string>

namespace vdev {

// Creates `dir` and its parent with mode 0700 where they are missing. False,
// with the reason, when either is there but is no directory of ours alone:
// a link, another user's, or writable by group or others.
bool MakePrivateDir(const std::string& dir, std::string& error);

}  // namespace vdev
