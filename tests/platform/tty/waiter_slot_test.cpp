#include "platform/tty/detail/waiter_slot.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tests/support/wait_until.h"

namespace platform::detail {
namespace {

using test_support::WaitUntil;

// Waiters that sleep in the read of a pipe nobody writes to, or whose wait
// the driver lacks (ENOTTY); the lines each was made for are logged.
class Fixture {
 public:
  explicit Fixture(bool supported) : supported_(supported) { EXPECT_EQ(pipe(fds_), 0); }
  ~Fixture() {
    slot_.Stop();
    close(fds_[0]);
    close(fds_[1]);
  }
  WaiterSlot& slot() { return slot_; }
  const std::vector<int>& made() const { return made_; }

 private:
  std::unique_ptr<ModemWaiter> Make(int lines) {
    made_.push_back(lines);
    return std::make_unique<ModemWaiter>(
        [this] {
          if (!supported_) return ENOTTY;
          char byte;
          return read(fds_[0], &byte, 1) == 1 ? 0 : errno;
        },
        [] { return std::uint64_t{0}; }, [] {});
  }

  const bool supported_;
  int fds_[2] = {-1, -1};
  std::vector<int> made_;
  WaiterSlot slot_{[this](int lines) { return Make(lines); }};
};

// Each step: what is done with which mask, then the lines of every waiter
// made so far and whether one watches.
enum class Call { kNeed, kKeep };
struct Step {
  Call call;
  DWORD mask;
  std::vector<int> made;
  bool watching;
};

TEST(WaiterSlot, AWaiterRunsForTheLinesTheMaskNeeds) {
  const std::vector<Step> steps = {
      {Call::kNeed, EV_ERR | EV_RXCHAR, {}, false},
      {Call::kNeed, EV_RLSD | EV_ERR | EV_RING, {TIOCM_CAR | TIOCM_RNG}, true},
      {Call::kNeed, EV_RLSD | EV_ERR | EV_RING, {TIOCM_CAR | TIOCM_RNG}, true},
      {Call::kKeep, EV_RLSD | EV_RING | EV_BREAK, {TIOCM_CAR | TIOCM_RNG}, true},
      {Call::kNeed, EV_CTS | EV_DSR, {TIOCM_CAR | TIOCM_RNG, TIOCM_CTS | TIOCM_DSR}, true},
      {Call::kKeep, EV_ERR, {TIOCM_CAR | TIOCM_RNG, TIOCM_CTS | TIOCM_DSR}, false},
      {Call::kNeed, EV_ERR, {TIOCM_CAR | TIOCM_RNG, TIOCM_CTS | TIOCM_DSR}, false},
      {Call::kNeed, EV_RLSD, {TIOCM_CAR | TIOCM_RNG, TIOCM_CTS | TIOCM_DSR, TIOCM_CAR}, true},
  };
  Fixture f(true);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.call == Call::kNeed) f.slot().Need(s.mask);
    if (s.call == Call::kKeep) f.slot().Keep(s.mask);
    EXPECT_EQ(f.made(), s.made) << "step " << i;
    EXPECT_EQ(f.slot().Watching(), s.watching) << "step " << i;
  }
}

// A driver without the wait is tried once for the same lines, not on every
// port-event wait; other lines try it again.
TEST(WaiterSlot, OneThatGaveUpIsKeptForItsLines) {
  Fixture f(false);
  f.slot().Need(EV_RLSD);
  ASSERT_TRUE(WaitUntil([&] { return !f.slot().Watching(); }));
  for (int i = 0; i < 3; ++i) f.slot().Need(EV_RLSD | EV_ERR);
  EXPECT_EQ(f.made(), std::vector<int>{TIOCM_CAR});
  f.slot().Need(EV_RING);
  EXPECT_EQ(f.made(), (std::vector<int>{TIOCM_CAR, TIOCM_RNG}));
}

}  // namespace
}  // namespace platform::detail
