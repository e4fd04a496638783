/*
 * Checks quantising, comparing and pooling against values worked out by hand or by a plain loop.
 * Small tables cover rounding, zeros and empty input, and a run over several widths compares
 * Similarity with a 64-bit sum, so that both Dot's sixteen-value step and its tail are exercised.
 */
#include "embed/vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavry::embed {
namespace {

using ::testing::ElementsAreArray;

TEST(QuantizeTest, WorkedValues) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::vector<int8_t> q;
    float scale;
  };
  const Case cases[] = {
      {"three four", {3, 4}, {95, 127}, static_cast<float>(1 / std::sqrt(25154.0))},
      {"half rounds away from zero",
       {1, -2, 2},
       {64, -127, 127},
       static_cast<float>(1 / std::sqrt(36354.0))},
      {"halves",
       {0.5f, 0.25f},
       {127, 64},
       static_cast<float>(1 / std::sqrt(127.0 * 127 + 64 * 64))},
      {"zeros keep their width", {0, 0, 0}, {0, 0, 0}, 0},
      {"empty", {}, {}, 0},
  };
  for (const Case& c : cases) {
    Vector v = Quantize(c.in);
    EXPECT_THAT(v.q, ElementsAreArray(c.q)) << c.name;
    // Exact equality holds because the table computes 1 / sqrt in double and then narrows to
    // float, as Quantize does.
    EXPECT_EQ(v.scale, c.scale) << c.name;
    EXPECT_EQ(v.Zero(), c.in.empty()) << c.name;
  }
}

TEST(QuantizeTest, DequantisedLengthIsOne) {
  // The tiny and huge inputs need the norm in double: in float, 1e30 squared is infinite.
  for (const std::vector<float>& in : std::vector<std::vector<float>>{
           {3, 4}, {1e-20f, 2e-20f, -3e-20f}, {1e30f, -1e30f}, {0, 0, 7}}) {
    double sum = 0;
    for (float x : Quantize(in).Dequantize()) sum += double{x} * x;
    EXPECT_NEAR(std::sqrt(sum), 1.0, 1e-6);
  }
}

TEST(SimilarityTest, WidthsAndSelf) {
  Vector a = Quantize(std::vector<float>{3, 4});
  Vector b = Quantize(std::vector<float>{4, -3});
  Vector c = Quantize(std::vector<float>{1, 2, 3});
  EXPECT_NEAR(Similarity(a, a), 1.0f, 1e-6);
  EXPECT_NEAR(Similarity(c, c), 1.0f, 1e-6);
  // The bytes are [95, 127] and [127, -95], whose products cancel to 0.
  EXPECT_NEAR(Similarity(a, b), 0.0f, 0.01);
  EXPECT_EQ(Similarity(a, c), 0.0f);
  EXPECT_EQ(Similarity(Vector{}, Vector{}), 0.0f);
  // Equal widths here, so the 0 comes from the zero vector's scale and not from the width check.
  EXPECT_EQ(Similarity(a, Quantize(std::vector<float>{0, 0})), 0.0f);
  // The widest vectors cannot overflow the integer sum.
  Vector wide{std::vector<int8_t>(4096, -127), 1 / std::sqrt(4096.0f * 127 * 127)};
  // The sum is 4096 × 127² = 66064384, far below the int32_t limit of about 2.1 billion.
  EXPECT_NEAR(Similarity(wide, wide), 1.0f, 1e-5);
}

TEST(SimilarityTest, AnyWidthMatchesThePlainSum) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    // The remainder is 0 to 254, so the result stays within -127 to 127 and never becomes -128.
    return static_cast<int8_t>(static_cast<int>(seed >> 16) % 255 - 127);
  };
  // 1 and 15 use the tail alone, 16 one full step, 17, 31 and 33 steps and a tail.
  for (size_t n : {1, 15, 16, 17, 31, 33, 384, 4096}) {
    Vector a{std::vector<int8_t>(n), 1}, b{std::vector<int8_t>(n), 1};
    int64_t want = 0;
    for (size_t i = 0; i < n; ++i) {
      a.q[i] = next();
      b.q[i] = i % 5 == 0 ? -127 : next();
      want += int64_t{a.q[i]} * b.q[i];
    }
    // With both scales 1, Similarity returns the raw sum narrowed to float; `want` is narrowed the
    // same way, so even a rounded sum compares equal.
    EXPECT_EQ(Similarity(a, b), static_cast<float>(want)) << n;
  }
}

TEST(MeanPoolTest, MaskedMeansAndAnEmptyRow) {
  // Two sequences of three tokens, two components; the second sequence has no real token.
  std::vector<float> hidden = {1, 2, 3, 4, 100, 100, 5, 6, 7, 8, 9, 10};
  std::vector<int64_t> mask = {1, 1, 0, 0, 0, 0};
  auto pooled = MeanPool(hidden, mask, 2, 3, 2);
  ASSERT_EQ(pooled.size(), 2u);
  EXPECT_THAT(pooled[0], ElementsAreArray({2.0f, 3.0f}));
  EXPECT_THAT(pooled[1], ElementsAreArray({0.0f, 0.0f}));
  // The 7 shows that any non-zero mask value counts as one token; the second row is (5 + 7 + 9) /
  // 3 = 7 and (6 + 8 + 10) / 3 = 8.
  std::vector<int64_t> other = {0, 0, 7, 1, 1, 1};
  auto again = MeanPool(hidden, other, 2, 3, 2);
  EXPECT_THAT(again[0], ElementsAreArray({100.0f, 100.0f}));
  EXPECT_THAT(again[1], ElementsAreArray({7.0f, 8.0f}));
}

}  // namespace
}  // namespace tavry::embed
