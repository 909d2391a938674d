// For benchmarks that compare a network port with a plain socket reader: the
// socket options an open port sets, so both sides are measured alike.
#pragma once

namespace platform::testing {

void ConfigureLikeAPort(int fd);

}  // namespace platform::testing
