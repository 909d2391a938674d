/*
 * Runs port URLs through ParseNetUrl and checks the scheme, host and port it hands back, or that
 * it hands back nothing. IsNetPortUrl gets the same strings and must give the same verdict, so the
 * two cannot drift apart.
 */
#include "platform/net/detail/net_url.h"

#include <gtest/gtest.h>

#include "platform/net/net_port_url.h"

namespace platform::detail {
namespace {

TEST(NetUrl, ParseTable) {
  struct Case {
    // Both the input and the label printed when a row fails.
    const char* name;
    bool ok;
    NetScheme scheme;
    // Expected without the brackets of an IPv6 literal but with its zone. Letter case is kept
    // here, while the scheme matches in capitals too.
    const char* host;
    int port;
  } cases[] = {
      {"rfc2217://lab-pi:7000", true, NetScheme::kRfc2217, "lab-pi", 7000},
      {"tcp://192.168.1.20:4001", true, NetScheme::kTcp, "192.168.1.20", 4001},
      {"rfc2217://[::1]:2217", true, NetScheme::kRfc2217, "::1", 2217},
      {"tcp://[fe80::1%eth0]:1", true, NetScheme::kTcp, "fe80::1%eth0", 1},
      {"tcp://[::ffff:10.0.0.1]:65535", true, NetScheme::kTcp, "::ffff:10.0.0.1", 65535},
      {"RFC2217://Host.Example:80/", true, NetScheme::kRfc2217, "Host.Example", 80},
      {"rfc2217://lab-pi", false, {}, "", 0},          // no port
      {"rfc2217://lab-pi:", false, {}, "", 0},         // empty port
      {"rfc2217://lab-pi:0", false, {}, "", 0},        // port 0
      {"rfc2217://lab-pi:65536", false, {}, "", 0},    // out of range
      {"rfc2217://lab-pi:70a", false, {}, "", 0},      // not a number
      {"rfc2217://:7000", false, {}, "", 0},           // no host
      {"rfc2217://::1:7000", false, {}, "", 0},        // IPv6 without brackets
      {"rfc2217://[::1]7000", false, {}, "", 0},       // no colon after ']'
      {"rfc2217://[::1:7000", false, {}, "", 0},       // unclosed bracket
      {"rfc2217://[]:7000", false, {}, "", 0},         // empty brackets
      {"rfc2217://user@host:7000", false, {}, "", 0},  // user part
      {"rfc2217://host:7000/path", false, {}, "", 0},  // path
      {"rfc2217://host name:7000", false, {}, "", 0},  // space
      {"telnet://host:23", false, {}, "", 0},          // unknown scheme
      {"rfc2217:/host:7000", false, {}, "", 0},        // what path joining makes of it
      {"/dev/ttyUSB0", false, {}, "", 0},
  };
  for (const Case& c : cases) {
    auto url = ParseNetUrl(c.name);
    // A wrong verdict ends the whole test, so the rows after it go unchecked in that run.
    ASSERT_EQ(url.has_value(), c.ok) << c.name;
    EXPECT_EQ(IsNetPortUrl(c.name), c.ok) << c.name;
    // Rejected rows end here; their scheme, host and port are fillers that nothing compares.
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme) << c.name;
    EXPECT_EQ(url->host, c.host) << c.name;
    EXPECT_EQ(url->port, c.port) << c.name;
  }
}

}  // namespace
}  // namespace platform::detail
