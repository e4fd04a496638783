#include "base/worker_pool.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavry::base
