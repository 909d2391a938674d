/*
 * Checks that a change between two snapshots of modem lines and error counters becomes the
 * matching EV_ and CE_ bits, and that a watch on a pty reports nothing.
 */
#include "platform/tty/detail/line_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/platform/comm_test_util.h"

namespace platform::detail {
namespace {

TEST(LineWatch, DiffTable) {
  struct Case {
    const char* what;
    LineSnapshot after;
    DWORD events, errors;
  } cases[] = {
      {"nothing", {}, 0, 0},
      {"carrier", {TIOCM_CAR, 0, 0, 0, 0}, EV_RLSD, 0},
      {"ring", {TIOCM_RNG, 0, 0, 0, 0}, EV_RING, 0},
      {"frame", {0, 1, 0, 0, 0}, EV_ERR, CE_FRAME},
      {"parity", {0, 0, 2, 0, 0}, EV_ERR, CE_RXPARITY},
      {"overrun", {0, 0, 0, 1, 0}, EV_ERR, CE_OVERRUN},
      {"break", {0, 0, 0, 0, 1}, EV_ERR | EV_BREAK, CE_BREAK},
      {"carrier, ring, frame",
       {TIOCM_CAR | TIOCM_RNG, 3, 0, 0, 0},
       EV_RLSD | EV_RING | EV_ERR,
       CE_FRAME},
  };
  for (const Case& c : cases) {
    // How far a counter moved does not matter: in the last row frame goes from 0 to 3 and still
    // gives a single CE_FRAME bit.
    LineEvents e = DiffLines(LineSnapshot{}, c.after);
    EXPECT_EQ(e.events, c.events) << c.what;
    EXPECT_EQ(e.errors, c.errors) << c.what;
    // Equal snapshots must give nothing, even with a line high or a counter above zero: a change
    // counts, not a level.
    LineEvents back = DiffLines(c.after, c.after);
    EXPECT_EQ(back.events | back.errors, 0u) << c.what;
  }
}

// A pty has neither modem lines nor error counters: nothing to sample.
TEST(LineWatch, PtyHasNothingToWatch) {
  commtest::PtyPair pty;
  int fd = open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  LineWatch watch(fd);
  EXPECT_FALSE(watch.Works());
  LineEvents e = watch.Sample();
  EXPECT_EQ(e.events | e.errors, 0u);
  close(fd);
}

}  // namespace
}  // namespace platform::detail
