// RunParallel: every task runs once, whoever runs it; a failure comes back to the caller after
// all tasks ended; calls from several threads, or from inside a task, neither wait for each
// other forever nor lose tasks.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Runs `n` tasks that count their runs; the counts.
std::vector<int> Counted(size_t n) {
  std::vector<std::atomic<int>> runs(n);
  RunParallel(n, [&](size_t k) { runs[k].fetch_add(1); });
  std::vector<int> counts;
  for (auto& r : runs) {
    counts.push_back(r.load());
  }
  return counts;
}

TEST(RunParallelTest, RunsEveryTaskOnce) {
  ASSERT_GE(ParallelWidth(), 1u);
  ASSERT_LE(ParallelWidth(), kMostParallel);
  for (size_t n = 0; n <= ParallelWidth() + 2; ++n) {
    for (int round = 0; round < 50; ++round) {
      ASSERT_EQ(Counted(n), std::vector<int>(n, 1)) << n << " tasks, round " << round;
    }
  }
}

TEST(RunParallelTest, TaskZeroRunsOnTheCaller) {
  std::thread::id first;
  RunParallel(ParallelWidth(), [&](size_t k) {
    if (k == 0) {
      first = std::this_thread::get_id();
    }
  });
  EXPECT_EQ(first, std::this_thread::get_id());
}

TEST(RunParallelTest, AFailureComesBackAfterEveryTaskEnded) {
  for (size_t n : {size_t{1}, ParallelWidth(), ParallelWidth() + 1}) {
    std::atomic<int> ended{0};
    try {
      RunParallel(n, [&](size_t k) {
        ended.fetch_add(1);
        if (k == n - 1) {
          throw std::runtime_error("task " + std::to_string(k));
        }
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "task " + std::to_string(n - 1));
    }
    EXPECT_EQ(ended.load(), static_cast<int>(n));
  }
  EXPECT_EQ(Counted(ParallelWidth()), std::vector<int>(ParallelWidth(), 1));  // still serving
}

TEST(RunParallelTest, CallsFromSeveralThreadsAndFromTasksAllEnd) {
  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        RunParallel(ParallelWidth(), [&](size_t) {
          total.fetch_add(1);
          RunParallel(2, [&](size_t) { total.fetch_add(1); });  // inside a task
        });
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  EXPECT_EQ(total.load(), static_cast<int>(4 * 100 * ParallelWidth() * 3));
}

}  // namespace
}  // namespace corvane
