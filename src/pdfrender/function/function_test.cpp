/*
 * Writes small PDF objects, loads them by number and checks either the outputs of a call or that
 * loading is refused. Most tests share one shape: a FunctionFile holds good and malformed objects
 * side by side, a table of cases goes through ExpectCalls, and a loop over the bad numbers expects
 * each load to fail. Object numbers tie the tables to the definitions, so renumbering an object
 * means changing its cases too.
 */
#include "pdfrender/function/function.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdfrender/function/function_test_util.h"

namespace tavry::pdfrender::function {
namespace {

using testing::Eval;
using testing::FunctionFile;
using testing::FunctionStream;
using Out = std::optional<std::vector<float>>;

// An empty `out` means that the function loads but the call fails; objects that must not load are
// listed apart from these cases.
struct CallCase {
  uint32_t num;
  std::vector<float> in;
  Out out;
};

// The ASSERT macros return from this helper only: a failed one skips the remaining cases, while
// the calling test carries on with its later checks.
void ExpectCalls(const FunctionFile& f, std::span<const CallCase> cases) {
  for (const CallCase& c : cases) {
    base::Result<FunctionPtr> got = f.Load(c.num);
    ASSERT_TRUE(got.ok()) << c.num;
    const Out out = Eval(**got, c.in);
    ASSERT_EQ(out.has_value(), c.out.has_value()) << c.num;
    if (!out) continue;
    // The sizes must agree before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(out->size(), c.out->size()) << c.num;
    for (size_t i = 0; i < out->size(); ++i) {
      EXPECT_NEAR((*out)[i], (*c.out)[i], 1e-6) << c.num << " output " << i;
    }
  }
}

TEST(FunctionTest, Exponential) {
  // Object 11 has a stray third Domain number, which is dropped, and no C1, which then counts as
  // three ones: 0.1 + 0.9 * 0.5 = 0.55. In 14 the short C1 is filled up with 0, so 0.25 gives 0.75
  // twice, and Range cuts the first to 0.5. Object 13 has one Range pair for two inputs; its
  // second output comes out as 0. Object 16 loads despite its reversed Domain and fails only when
  // called.
  FunctionFile f({
      {10, "<< /FunctionType 2 /Domain [0 1] /N 2 >>"},
      {11, "<< /FunctionType 2 /Domain [0 1 2] /N 1 /C0 [0.1 0.2 0.3] >>"},
      {12, "<< /FunctionType 2 /Domain [0 1 0 1] /N 2 /C0 [0] /C1 [1] >>"},
      {13, "<< /FunctionType 2 /Domain [0 1 0 1] /N 1 /Range [0 1] >>"},
      {14, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 1] /C1 [0] /Range [0 0.5 0 1] >>"},
      {15, "<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>"},
      {16, "<< /FunctionType 2 /Domain [1 0] /N 1 >>"},
  });
  const CallCase cases[] = {
      {10, {0.5f}, std::vector<float>{0.25f}},
      {10, {2}, std::vector<float>{1}},  // clipped to the domain
      {11, {0.5f}, std::vector<float>{0.55f, 0.6f, 0.65f}},
      {12, {0.5f, 0.25f}, std::vector<float>{0.25f, 0.0625f}},
      {13, {0.5f, 0.75f}, std::vector<float>{0.5f, 0}},
      {14, {0.25f}, std::vector<float>{0.5f, 0.75f}},
      {16, {0.5f}, std::nullopt},
      {10, {0.5f, 0.5f}, std::nullopt},
  };
  ExpectCalls(f, cases);
  base::Result<FunctionPtr> neg = f.Load(15);
  ASSERT_TRUE(neg.ok());
  // A negative base with a fractional exponent gives NaN, which EXPECT_NEAR can't match, so this
  // case stays out of the table.
  EXPECT_TRUE(std::isnan((*Eval(**neg, {-0.5f}))[0]));
}

TEST(FunctionTest, Stitching) {
  const std::string two = "/Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]";
  FunctionFile f({
      {10, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >>"},
      {11, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [10] /C1 [20] >>"},
      {12, "<< /FunctionType 3 " + two + " /Functions [10 0 R 11 0 R] >>"},
      {13, "<< /FunctionType 3 " + two + " /Functions [10 0 R 13 0 R] >>"},
      {14, "<< /FunctionType 3 " + two + " /Functions [10 0 R 10 0 R] >>"},
      {15, "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [1 0] /Functions [11 0 R] >>"},
      {16, "<< /FunctionType 3 " + two + " /Functions [] >>"},
      {17,
       "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0] /Functions [10 0 R "
       "11 0 R] >>"},
      {18, "<< /FunctionType 3 " + two + " /Functions [10 0 R 19 0 R] >>"},
      {19, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] >>"},
      {20, "<< /FunctionType 3 " + two + " /Functions [10 0 R 99 0 R] >>"},
      {21, "<< /FunctionType 3 /Domain [0 1 0 1] /Bounds [] /Encode [0 1] /Functions [10 0 R] >>"},
  });
  // Each half of the domain is encoded onto 0 to 1 before the sub-function runs: in 12 the input
  // 0.25 reaches object 10 as 0.5, and in 14 the input 0.75 reaches it as 0.5 again. Object 15
  // encodes backwards, so 0.25 becomes 0.75 and yields 10 + 10 * 0.75 = 17.5.
  const CallCase cases[] = {
      {12, {0.25f}, std::vector<float>{0.5f}},
      {12, {0.5f}, std::vector<float>{10}},  // an inner bound belongs to the later function
      {12, {1}, std::vector<float>{20}},
      {14, {0.75f}, std::vector<float>{0.5f}},
      {15, {0.25f}, std::vector<float>{17.5f}},
  };
  ExpectCalls(f, cases);
  // In order: a function that contains itself, no sub-functions, three Encode numbers where two
  // functions need four, sub-functions with one and two outputs, a reference to an object that
  // does not exist, and two inputs.
  for (uint32_t bad : {13u, 16u, 17u, 18u, 20u, 21u}) EXPECT_FALSE(f.Load(bad).ok()) << bad;
  base::Result<FunctionPtr> got = f.Load(12);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::vector<float>((*got)->SubDomains().begin(), (*got)->SubDomains().end()),
            (std::vector<float>{0, 0.5f, 1}));
}

// Stitching functions each naming the next many times side by side: built once per object, so
// loading stays fast, while the depth limit still holds.
TEST(FunctionTest, SharedSubFunctionsAreBuiltOnce) {
  // Object 10 is the leaf, and each object 10 + d names its predecessor 1,024 times. Encode maps
  // every slice onto itself, so the whole chain returns about its input, whatever its depth.
  const auto chain = [](int depth) {
    std::vector<std::pair<uint32_t, std::string>> objects;
    objects.emplace_back(10, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    for (int d = 1; d <= depth; ++d) {
      std::string fns, bounds, encode;
      for (int i = 0; i < 1024; ++i) {
        fns += fmt::format("{} 0 R ", 9 + d);
        if (i > 0) bounds += fmt::format("{} ", i / 1024.0);
        encode += fmt::format("{} {} ", i / 1024.0, (i + 1) / 1024.0);
      }
      objects.emplace_back(10 + d, fmt::format("<< /FunctionType 3 /Domain [0 1] /Functions [{}] "
                                               "/Bounds [{}] /Encode [{}] >>",
                                               fns, bounds, encode));
    }
    return objects;
  };
  std::vector<std::pair<uint32_t, std::string>> objects = chain(16);
  const std::string pair = "/FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]";
  // 25 has 15 levels below it: it fits under a top level, not under two.
  objects.emplace_back(40, "<< " + pair + " /Functions [25 0 R 41 0 R] >>");
  objects.emplace_back(41,
                       "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] "
                       "/Functions [25 0 R] >>");
  objects.emplace_back(42, "<< " + pair + " /Functions [25 0 R 25 0 R] >>");
  FunctionFile f(objects);
  // Object 26 loads at depth 0 and the leaf at depth 16, the last one allowed. Without reuse, the
  // second level alone would mean over a million loads.
  base::Result<FunctionPtr> got = f.Load(26);
  ASSERT_TRUE(got.ok());
  EXPECT_NEAR((*Eval(**got, {0.7f}))[0], 0.7f, 1e-3);
  EXPECT_TRUE(f.Load(42).ok());
  // 40 names 25 directly first, so 25 is already built at depth 1 when 41 asks for it at depth 2.
  // There 2 + 15 passes the limit of 16, so reuse must check the height as well.
  EXPECT_FALSE(f.Load(40).ok());
  FunctionFile seventeen(chain(17));
  EXPECT_FALSE(seventeen.Load(27).ok());
}

TEST(FunctionTest, Sampled) {
  const auto sampled = [](std::string_view keys, std::string_view data) {
    return FunctionStream(std::string("/FunctionType 0 ") + std::string(keys), data);
  };
  // Data with zero bytes is given an explicit length, since a plain literal would end at the first
  // zero.
  FunctionFile f({
      {10, sampled("/Domain [0 2] /Range [0 1] /Size [1] /BitsPerSample 8", "\x80")},
      {11, sampled("/Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8",
                   std::string("\x00\x40\x80\xff", 4))},
      {12, sampled("/Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 4 "
                   "/Decode [1 0 0 1]",
                   "\x0f\xf0")},
      {13, sampled("/Domain [0 1] /Range [0 10] /Size [3] /BitsPerSample 16 /Encode [2 0]",
                   std::string("\x00\x00\x80\x00\xff\xff", 6))},
      {14, sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12",
                   std::string("\x00\x0f\xff", 3))},
      {15, sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32",
                   std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8))},
      {16, sampled("/Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8", "ab")},
      {17, sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7", "ab")},
      {18, sampled("/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", "ab")},
      {19, sampled("/Domain [0 1 0 1 0 1] /Range [0 1] /Size [1024 1024 1024] "
                   "/BitsPerSample 8",
                   "ab")},
      {20, sampled("/Domain [0 1] /Size [2] /BitsPerSample 8", "ab")},
      {21, "<< /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>"},
      {22, sampled("/Domain [0 1] /Range [0 1] /BitsPerSample 8", "ab")},
      {23, sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
                   std::string("\x00\xff", 2))},
  });
  // The weights for object 11 show the sample order, with the first input varying fastest: at
  // (0.75, 1) they fall on the third and fourth samples. Object 13 has a reversed Encode, so 0
  // reads the last sample, and 0.75 lands at 2 - 1.5 = 0.5, halfway between the first two.
  const CallCase cases[] = {
      // One sample: a ramp from the decoded minimum up to the sample.
      {10, {1}, std::vector<float>{0.5f * 128 / 255}},
      {10, {2}, std::vector<float>{128.0f / 255}},
      // Two inputs blend the four samples around the point, the last one included.
      {11, {1, 1}, std::vector<float>{1}},
      {11, {0.5f, 0.5f}, std::vector<float>{(0 + 64 + 128 + 255) / 4.0f / 255}},
      {11, {0.75f, 1}, std::vector<float>{(0.25f * 128 + 0.75f * 255) / 255}},
      {11, {0.9f, 0.9f}, std::vector<float>{(0.09f * 64 + 0.09f * 128 + 0.81f * 255) / 255}},
      {12, {0}, std::vector<float>{1, 1}},
      {12, {1}, std::vector<float>{0, 0}},
      {13, {0}, std::vector<float>{10}},
      {13, {0.75f}, std::vector<float>{10 * 0.5f * (32768.0f / 65535) / 1}},
      {14, {0.5f}, std::vector<float>{0.5f}},
      {15, {1}, std::vector<float>{1}},
      {23, {0.25f}, std::vector<float>{0.25f}},
  };
  ExpectCalls(f, cases);
  // 16 has two bytes for three samples and 19 asks for 2^30 samples. 21 lacks a FunctionType,
  // which reads as type 0, and it is no stream.
  for (uint32_t bad : {16u, 17u, 18u, 19u, 20u, 21u, 22u}) EXPECT_FALSE(f.Load(bad).ok()) << bad;
}

TEST(FunctionTest, LoaderChecks) {
  const auto many = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "0 ";
    return out;
  };
  // The limits are probed from just outside: 14 has 67 Range numbers where 65 are accepted, 15 has
  // 33 outputs where 32 are, and 16 has 17 outputs for each of two inputs, 34 in all. The type 2.9
  // in 14 truncates to 2, so it is the Range that gets it refused.
  FunctionFile f({
      {10, "<< /Domain [0 1] /N 1 >>"},
      {11, "<< /FunctionType 2 /Domain [0] /N 1 >>"},
      {12, "<< /FunctionType 2 /Domain [0 1] >>"},
      {13, "<< /FunctionType 7 /Domain [0 1] /N 1 >>"},
      {14, "<< /FunctionType 2.9 /Domain [0 1] /N 1 /Range [" + many(67) + "] >>"},
      {15, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [" + many(33) + "] >>"},
      {16, "<< /FunctionType 2 /Domain [0 1 0 1] /N 1 /C0 [" + many(17) + "] >>"},
      {17, "(not a function)"},
      {18, "<< /FunctionType 2 /Domain 19 0 R /N 20 0 R >>"},
      {19, "[0 1]"},
      {20, "3"},
  });
  for (uint32_t bad : {10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 99u}) {
    base::Result<FunctionPtr> got = f.Load(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidFunction));
  }
  base::Result<FunctionPtr> got = f.Load(18);
  ASSERT_TRUE(got.ok());
  // Both Domain and N sit behind references here; N is 3, and 0.5 cubed is 0.125.
  EXPECT_EQ(*Eval(**got, {0.5f}), std::vector<float>{0.125f});
}

}  // namespace
}  // namespace tavry::pdfrender::function
