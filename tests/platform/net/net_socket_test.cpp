#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/detail/socket_connect.h"

namespace platform::detail {
namespace {

int Option(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  EXPECT_EQ(getsockopt(fd, level, name, &v, &len), 0);
  return v;
}

// The kernel gives up on a silent peer after idle + interval * count seconds
// of keepalive, or after the user time-out when data is waiting for an ack.
TEST(NetSocket, ASilentlyVanishedPeerIsNoticedWithinAMinute) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ConfigureOpenSocket(fd);
  EXPECT_EQ(Option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = Option(fd, IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = Option(fd, IPPROTO_TCP, TCP_KEEPINTVL);
  const int count = Option(fd, IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(idle, 0);
  EXPECT_LE(idle + interval * count, 60);
  const int user_timeout = Option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
  EXPECT_GT(user_timeout, 0);
  EXPECT_LE(user_timeout, 60000);
  EXPECT_EQ(Option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  close(fd);
}

}  // namespace
}  // namespace platform::detail
