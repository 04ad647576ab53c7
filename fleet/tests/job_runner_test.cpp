// The worker pool: its bound on tasks in flight, the order of starts, stopping, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "job_runner.h"

namespace {

TEST(RunJobs, RunsEveryTaskOnceWithNoMoreInFlightThanAsked) {
  for (const std::size_t workers : {1u, 3u, 16u}) {
    std::atomic<int> inFlight{0};
    std::atomic<int> peak{0};
    std::vector<std::atomic<int>> runs(40);
    const std::size_t started = RunJobs(runs.size(), workers, [&](std::size_t i) {
      const int now = ++inFlight;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[i];
      --inFlight;
    });
    EXPECT_EQ(started, runs.size());
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_LE(peak.load(), static_cast<int>(workers));
    if (workers > 1) {
      EXPECT_GT(peak.load(), 1);
    }
  }
}

TEST(RunJobs, StopsStartingOnceToldAndReportsHowManyStarted) {
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::vector<std::size_t> ran;
  const std::size_t started = RunJobs(
      100, 4,
      [&](std::size_t i) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          ran.push_back(i);
        }
        if (i % 5 == 4) ++failures;
      },
      [&] { return failures < 2; });
  EXPECT_GE(started, 10u);  // the second failure is task 9
  EXPECT_LT(started, 20u);  // and at most the tasks in flight then went on
  ASSERT_EQ(ran.size(), started);
  std::sort(ran.begin(), ran.end());
  for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i);  // the first n, none skipped
}

TEST(RunJobs, HandsATasksExceptionToTheCaller) {
  EXPECT_THROW(RunJobs(10, 3, [](std::size_t i) {
                 if (i == 2) throw std::runtime_error("boom");
               }),
               std::runtime_error);
  EXPECT_EQ(RunJobs(0, 8, [](std::size_t) { FAIL(); }), 0u);
}

}  // namespace
