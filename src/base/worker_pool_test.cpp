#include "base/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavry::base {
namespace {

// Each piece runs once, also when many callers share the workers and pieces call in again.
TEST(WorkerPoolTest, EveryPieceRunsOnceUnderNestingAndConcurrentCallers) {
  constexpr size_t kOuter = 64, kInner = 100;
  std::vector<std::atomic<int>> runs(kOuter * kInner);
  std::vector<std::jthread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      ParallelFor(kOuter / 4, [&](size_t i) {
        size_t outer = size_t(c) * (kOuter / 4) + i;
        ParallelFor(kInner, [&](size_t j) { runs[outer * kInner + j]++; });
      });
    });
  }
  callers.clear();
  for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
  ParallelFor(0, [](size_t) { FAIL(); });
}

// A child forked while the workers are busy, or while the first call is still starting them, has
// none of them and copies of their locks as they were: its calls run the pieces on its own thread
// and end. Run alone, as CTest runs it, round 0 forks while the pool is being built.
TEST(WorkerPoolTest, AForkedChildRunsEveryPieceItself) {
  std::jthread busy([](std::stop_token stop) {
    while (!stop.stop_requested()) ParallelFor(64, [](size_t) {});
  });
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    if (child == 0) {
      alarm(20);  // a child stuck on a copied lock dies rather than hangs the test
      std::atomic<size_t> ran{0};
      for (int call = 0; call < 50; ++call) ParallelFor(64, [&](size_t) { ++ran; });
      _exit(ran == 50 * 64 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
  }
}

}  // namespace

}  // namespace tavry::base
