/*
 * Checks how eviction picks by limit, force, age and shortfall, on generated candidates that the
 * expected results identify by their use times.
 */
#include "reconcile/coordinator/eviction_pick.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

// Candidates of `size` bytes each, the i-th last used at `first + i`, in reverse order of use.
std::vector<EvictCandidate> Candidates(int count, int64_t size, int64_t first) {
  std::vector<EvictCandidate> out;
  // Newest first, so a result in the right order shows that PickForEviction sorted them.
  for (int i = count - 1; i >= 0; --i) {
    EvictCandidate c;
    c.asset.ref.fill(static_cast<uint8_t>(i));
    // The low byte alone repeats after 256; the second byte keeps the refs apart, as for 300,
    // which gives 44 and 1.
    c.asset.ref[1] = static_cast<uint8_t>(i >> 8);
    c.asset.size = size;
    out.push_back({c.asset, first + i});
  }
  return out;
}

std::vector<int64_t> UseTimes(const std::vector<EvictCandidate>& picked) {
  std::vector<int64_t> out;
  for (const EvictCandidate& c : picked) out.push_back(c.used_ms);
  return out;
}

TEST(PickForEviction, AutomaticRunsTakeTheLeastRecentlyUsedUpToTheirLimit) {
  EvictRule rule;
  rule.cutoff_ms = 10'000;
  rule.limit = 500;
  // Use times run from 1000 to 1599, all before the cutoff, so only the limit ends the picks at
  // 1499.
  const std::vector<EvictCandidate> picked = PickForEviction(Candidates(600, 1, 1000), rule);
  ASSERT_EQ(picked.size(), 500u);
  EXPECT_EQ(picked.front().used_ms, 1000);
  EXPECT_EQ(picked.back().used_ms, 1499);
  rule.force = true;
  EXPECT_EQ(PickForEviction(Candidates(600, 1, 1000), rule).size(), 600u);
}

TEST(PickForEviction, AgeShortfallAndForceAsATable) {
  struct Case {
    const char* name;
    EvictRule rule;
    std::vector<int64_t> picked;
  };
  // Five candidates of 100 bytes, used at 10..14.
  const Case cases[] = {
      {"past the cutoff only", {false, true, 12, 0, 500}, {10, 11}},
      {"nothing old, nothing short", {false, true, 10, 0, 500}, {}},
      {"one old, then enough to cover a shortfall of 250",
       {false, true, 11, 250, 500},
       {10, 11, 12}},
      {"the limit stops a shortfall", {false, true, 0, 1000, 2}, {10, 11}},
      {"age does not count, the shortfall does", {false, false, 99, 250, 500}, {10, 11, 12}},
      {"forced with age off takes every one", {true, false, 0, 0, 500}, {10, 11, 12, 13, 14}},
  };
  // In the 250-byte case the old candidate's 100 bytes count too, so two more take the shortfall
  // through 150 and 50 to 0.
  for (const Case& c : cases) {
    EXPECT_EQ(UseTimes(PickForEviction(Candidates(5, 100, 10), c.rule)), c.picked) << c.name;
  }
}

}  // namespace
}  // namespace tavry::reconcile
