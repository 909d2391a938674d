// The walk of every process, spread over threads: each process visited
// once, on one thread where threads would not pay.
#include "platform/claim/detail/process_walk.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/program.h"

namespace {

using platform::detail::SetWalkThreadsForTest;
using platform::detail::SpreadWalk;

class ForcedThreads {
 public:
  explicit ForcedThreads(unsigned threads) { SetWalkThreadsForTest(threads); }
  ~ForcedThreads() { SetWalkThreadsForTest(0); }
};

TEST(WalkThreads, OneOnOneOrTwoCoresOrForAFewProcesses) {
  struct Case {
    std::size_t processes;
    unsigned cores, threads;
  } cases[] = {
      {5000, 1, 1}, {5000, 2, 1}, {5000, 3, 3}, {5000, 4, 4}, {5000, 15, 4},
      {300, 15, 4}, {100, 15, 1}, {0, 15, 1},   {5000, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::detail::WalkThreads(c.processes, c.cores), c.threads)
        << c.processes << " processes on " << c.cores << " cores";
}

TEST(SpreadWalk, VisitsEachOnceWhateverTheThreads) {
  for (unsigned threads : {1u, 2u, 4u}) {
    for (std::size_t count : {0u, 1u, 5u, 64u, 1000u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " processes");
      ForcedThreads forced(threads);
      std::unique_ptr<std::atomic<int>[]> visits(new std::atomic<int>[count + 1]());
      SpreadWalk(count, [&](std::size_t i) { visits[i].fetch_add(1); });
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < count; ++i) wrong += visits[i].load() != 1;
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(visits[count].load(), 0) << "past the end";
    }
  }
}

TEST(SpreadWalk, AVisitThatThrowsEndsTheWalkWithItsException) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ForcedThreads forced(threads);
    std::atomic<int> visited{0};
    EXPECT_THROW(SpreadWalk(1000,
                            [&](std::size_t i) {
                              visited.fetch_add(1);
                              if (i == 500) throw std::runtime_error("gone");
                            }),
                 std::runtime_error);
    EXPECT_GT(visited.load(), 0);
  }
}

TEST(OtherProcesses, ListsOthersButNotUs) {
  test_support::Program other({"sleep", "300"});
  ASSERT_TRUE(other.started()) << other.failure();
  const std::vector<pid_t> pids = platform::detail::OtherProcesses();
  EXPECT_EQ(std::count(pids.begin(), pids.end(), getpid()), 0);
  EXPECT_EQ(std::count(pids.begin(), pids.end(), other.pid()), 1);
}

}  // namespace
