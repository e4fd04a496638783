/*
 * Spends against budgets until they refuse, checking the exact boundary and the error text. The
 * cases cover the fixed and per-byte bounds on counts, ceilings that scale with the input, and an
 * inflation allowance shared between streams.
 */
#include "crdt/budget/input_budget.h"

#include <gtest/gtest.h>

#include "base/deflate_test_util.h"

namespace tavry::crdt::budget {
namespace {

using encoding::Bytes;

TEST(InputBudget, CountsAreBoundedByTheCeilingAndByTheBytesRead) {
  // Ten bytes stand for the slack and 64 items per byte.
  InputBudget budget(10, BudgetCeilings{.ops = 1'000'000, .rows = 3});
  // This is 66176, below the ops ceiling of 1,000,000, so the bytes read decide; for rows the
  // ceiling of 3 decides.
  const uint64_t plausible = InputBudget::kSlackItems + 10 * InputBudget::kItemsPerByte;
  EXPECT_TRUE(budget.SpendOps(plausible - 1).ok());
  EXPECT_TRUE(budget.SpendOps(1).ok());
  auto over = budget.SpendOps(1);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(base::Is(over.error(), ErrOverBudget));
  EXPECT_EQ(over.error().Text(),
            "ops claimed past the 0 left of the load budget: " + ErrOverBudget.Text());

  EXPECT_TRUE(budget.SpendRows(3).ok());
  EXPECT_EQ(budget.SpendRows(1).error().Text(),
            "change rows claimed past the 0 left of the load budget: " + ErrOverBudget.Text());
  // Where size_t has 64 bits the per-byte bound saturates here, leaving the default ops ceiling as
  // the limit.
  InputBudget huge_input(SIZE_MAX);
  EXPECT_TRUE(huge_input.SpendOps(BudgetCeilings{}.ops).ok());
  EXPECT_FALSE(huge_input.SpendOps(1).ok());
}

TEST(InputBudget, OwnCeilingsGrowWithTheBytesGivenAndNeverWrap) {
  const BudgetCeilings fixed;
  const BudgetCeilings small = OwnCeilings(1000, 4096);
  EXPECT_EQ(small.ops, fixed.ops);
  EXPECT_EQ(small.memory_bytes, 1000 * kOwnMemoryPerByte);
  EXPECT_EQ(OwnCeilings(10).memory_bytes, kDefaultMemoryBudget);
  // 50 MiB allows 200 Mi ops and 25 GiB of memory, both past the defaults; rows do not scale.
  const uint64_t note = uint64_t{50} << 20;
  const BudgetCeilings large = OwnCeilings(note);
  EXPECT_EQ(large.ops, note * kOwnOpsPerByte);
  EXPECT_EQ(large.memory_bytes, note * kOwnMemoryPerByte);
  EXPECT_EQ(large.rows, fixed.rows);
  // The byte count is clamped before multiplying, so the largest input still gets ceilings no
  // lower than those of 50 MiB.
  const BudgetCeilings all = OwnCeilings(UINT64_MAX);
  EXPECT_GE(all.memory_bytes, large.memory_bytes);
  EXPECT_GE(all.ops, large.ops);
}

TEST(InputBudget, InflatedBytesAreSharedByEveryStreamAndCountAsRead) {
  Bytes plain(1000, 7);
  Bytes packed = base::DeflateRawForTests(plain);
  InputBudget budget(packed.size(), BudgetCeilings{.inflated_bytes = 2500});
  for (int i = 0; i < 2; i++) {
    auto out = budget.Inflate(packed);
    ASSERT_TRUE(out.ok()) << out.error().Text();
    EXPECT_EQ(*out, plain);
  }
  // Two streams of 1000 bytes leave 500 of the 2500, too few for a third.
  auto third = budget.Inflate(packed);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().Text(), "inflating past 2500 bytes: " + ErrOverBudget.Text());
  // The inflated bytes widened what the input may claim.
  EXPECT_TRUE(budget.SpendOps(InputBudget::kSlackItems + 2000 * InputBudget::kItemsPerByte).ok());

  // Malformed data keeps the inflater's own error.
  EXPECT_EQ(budget.Inflate(Bytes{0xFF}).error().Text(), "flate: corrupt input");
}

}  // namespace
}  // namespace tavry::crdt::budget
