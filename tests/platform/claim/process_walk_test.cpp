// The walk of every process, spread over threads: each process visited
// once, on one thread where threads would not pay.
#include "platform/claim/detail/process_walk.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/support/program.h"

namespace {

using platform::detail::SetWalkThreadsForTest;
using platform::detail::SpreadWalk;

// Holds the walk's thread count for one scope. The destructor sets 0, so the choice goes back to
// WalkThreads even when an exception leaves the scope. It does not bring back an earlier forced
// count, so two of these must not be nested.
class ForcedThreads {
 public:
  explicit ForcedThreads(unsigned threads) { SetWalkThreadsForTest(threads); }
  ~ForcedThreads() { SetWalkThreadsForTest(0); }
};

TEST(WalkThreads, OneOnOneOrTwoCoresOrForAFewProcesses) {
  struct Case {
    std::size_t processes;
    // More cores stop adding threads at four: 5000 processes get 3 on 3 cores but 4 on 15. Zero
    // cores must still give one thread, since the standard library may report 0 when it cannot
    // tell.
    unsigned cores, threads;
  } cases[] = {
      {5000, 1, 1}, {5000, 2, 1}, {5000, 3, 3}, {5000, 4, 4}, {5000, 15, 4},
      {300, 15, 4}, {100, 15, 1}, {0, 15, 1},   {5000, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::detail::WalkThreads(c.processes, c.cores), c.threads)
        << c.processes << " processes on " << c.cores << " cores";
}

// A list of `count` items given `batch` at a time, the last batch with the
// answer that there are no more; it counts the calls made after that.
struct Batches {
  Batches(std::size_t count, std::size_t batch) : count(count), batch(batch) {}
  // Appends the next items and returns whether more remain. The last items come together with
  // false: 64 items by 7 take ten calls, the tenth adding one item and ending the list. An empty
  // list ends on its first call.
  bool operator()(std::vector<pid_t>& more) {
    if (done) ++past_the_end;
    for (std::size_t n = 0; n < batch && given < count; ++n) more.push_back(pid_t(given++));
    done = given == count;
    return !done;
  }
  std::size_t count, batch, given = 0;
  bool done = false;
  int past_the_end = 0;
};

// 0 threads: as many as WalkThreads gives here, which starts helpers only
// once it has listed enough items to make them pay.
TEST(SpreadWalk, VisitsEachOnceWhateverTheThreads) {
  for (unsigned threads : {1u, 2u, 4u, 0u}) {
    for (std::size_t count : {0u, 1u, 5u, 64u, 1000u}) {
      for (std::size_t batch : {std::size_t{7}, std::size_t{300}, count}) {
        SCOPED_TRACE(testing::Message()
                     << threads << " threads, " << count << " items by " << batch);
        ForcedThreads forced(threads);
        // The third batch size is the count itself, which is 0 for the empty list, so it is raised
        // to 1.
        Batches list(count, std::max<std::size_t>(batch, 1));
        // The trailing parentheses zero the counters, and the extra one keeps the array from being
        // empty when count is 0.
        std::unique_ptr<std::atomic<int>[]> visits(new std::atomic<int>[count + 1]());
        std::atomic<int> strays{0};
        const unsigned walkers = platform::detail::MostWalkers();
        // The reference makes the walk use this very list, so past_the_end can be read afterwards.
        // Visits may run on several threads at once, hence the atomic counters. The range check
        // comes before the index, so a stray item cannot write outside the array.
        SpreadWalk(std::ref(list), [&](unsigned walker, pid_t item) {
          if (walker >= walkers || item < 0 || std::size_t(item) >= count)
            strays.fetch_add(1);
          else
            visits[item].fetch_add(1);
        });
        std::size_t wrong = 0;
        // Anything but 1 is wrong, so a missed item and a repeated one both count.
        for (std::size_t i = 0; i < count; ++i) wrong += visits[i].load() != 1;
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(strays.load(), 0) << "items never listed, or walkers out of range";
        EXPECT_EQ(list.past_the_end, 0) << "asked for more once told there are none";
      }
    }
  }
}

TEST(SpreadWalk, AVisitOrAListThatThrowsEndsTheWalkWithItsException) {
  for (unsigned threads : {1u, 4u}) {
    for (bool list_throws : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, "
                                      << (list_throws ? "the list" : "a visit") << " throws");
      ForcedThreads forced(threads);
      Batches batches(1000, 50);
      std::atomic<int> visited{0};
      auto list = [&](std::vector<pid_t>& more) {
        // Ten batches of 50 bring given to 500, and the eleventh call throws before it adds
        // anything. Only items 0 to 499 were ever listed, which is where the bound of 500 visits
        // below comes from.
        if (list_throws && batches.given == 500) throw std::runtime_error("gone");
        return batches(more);
      };
      EXPECT_THROW(SpreadWalk(list,
                              [&](unsigned, pid_t item) {
                                // Counted before the throw, so the visit that fails is itself
                                // included.
                                visited.fetch_add(1);
                                if (!list_throws && item == 500) throw std::runtime_error("gone");
                              }),
                   std::runtime_error);
      if (list_throws) {
        EXPECT_LE(visited.load(), 500) << "items that were never listed";
      } else {
        EXPECT_GT(visited.load(), 0);
      }
    }
  }
}

// However many walk it, each process once, and this one never.
TEST(WalkOtherProcesses, VisitsEachProcessOnceButNotUs) {
  test_support::Program other({"sleep", "300"});
  ASSERT_TRUE(other.started()) << other.failure();
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ForcedThreads forced(threads);
    std::mutex mutex;
    std::vector<pid_t> visited;
    platform::detail::WalkOtherProcesses([&](unsigned, pid_t pid) {
      // Walkers may call this at the same time, and the vector needs the lock.
      std::lock_guard<std::mutex> lock(mutex);
      visited.push_back(pid);
    });
    // Sorting puts equal pids side by side, which adjacent_find relies on.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(std::adjacent_find(visited.begin(), visited.end()), visited.end()) << "twice";
    EXPECT_EQ(std::count(visited.begin(), visited.end(), getpid()), 0);
    // Other processes come and go during the walk, so only the child started here, which sleeps
    // throughout, can be expected by pid.
    EXPECT_EQ(std::count(visited.begin(), visited.end(), other.pid()), 1);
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
