// The memory a refused load holds, counted by every allocation of this test program: deflate
// bombs are refused within the load budget, never after holding more than it.
#include <gtest/gtest.h>

#include "base/heappeak/heap_peak_test_util.h"
#include "crdt/doc.h"
#include "crdt/hostile_inputs_test_util.h"

namespace tavry::crdt {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(LoadMemory, DeflateBombsAreRefusedWithinTheBudget) {
  struct Case {
    const char* name;
    Bytes input;
    uint64_t budget;
  } cases[] = {
      {"a gigabyte in one column", DocumentOfBombs(1, uint64_t{1} << 30),
       budget::kDefaultMemoryBudget},
      {"a gigabyte as a change", CompressedChangeOfZeros(uint64_t{1} << 30),
       budget::kDefaultMemoryBudget},
      // Columns each under the budget, together far past it; a small budget keeps the test's
      // own memory small, the bound is the same.
      {"4 columns of 31 MiB", DocumentOfBombs(4, 31 * kMiB), 32 * kMiB},
      {"8 columns of 31 MiB", DocumentOfBombs(8, 31 * kMiB), 32 * kMiB},
      {"a column of 4 budgets", DocumentOfBombs(1, 128 * kMiB), 32 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::HeapPeak peak;
    base::Result<Doc> doc = Doc::Load(c.input, {.memory_budget = c.budget});
    ASSERT_FALSE(doc.ok());
    EXPECT_TRUE(base::Is(doc.error(), budget::ErrOverBudget)) << doc.error().Text();
    EXPECT_LT(peak.Above(), c.budget + c.budget / 8) << "held " << peak.Above() << " bytes";
  }
}

}  // namespace
}  // namespace tavry::crdt
