/*
 * Hands fd to ConfigureOpenSocket, so a benchmark's options follow that function's.
 */
#include "platform/testing/sockets.h"

#include "platform/net/detail/socket_connect.h"

namespace platform::testing {

void ConfigureLikeAPort(int fd) {
  detail::ConfigureOpenSocket(fd);
}

}  // namespace platform::testing
