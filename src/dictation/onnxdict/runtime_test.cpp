/*
 * Runs the ONNX Runtime adapter against a real model file through Open, Run and Close. The tests
 * cover conversion in both directions, the exact texts for refused inputs, use after Close, a
 * failing Open, and Close called while other threads run the model. Each test that needs the model
 * opens its own session through OpenKinds, so closing it does not disturb the others.
 */
#include "dictation/onnxdict/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavry::dictation::onnxdict {
namespace {

// "kinds": inputs a (float32) and b (int32); outputs f = a + a, i = b + b, u = a as uint8 and
// l = b as int64; metadata feat_dim 80.
std::unique_ptr<Session> OpenKinds() {
  Runtime rt;
  rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  rt.prepack = true;
  auto s = rt.Open(std::string(TAVRY_TEST_MODELS) + "/kinds.ort", 1, std::nullopt);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().Text());
  // Null after a failed Open, which is why callers assert on the pointer before using it.
  return s.ok() ? std::move(*s) : nullptr;
}

TEST(OnnxDictTest, ConvertsEveryKindBothWays) {
  auto s = OpenKinds();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Metadata().at("feat_dim"), "80");
  EXPECT_EQ(s->Inputs(), (std::vector<std::vector<int64_t>>{{-1}, {-1}}));
  EXPECT_EQ(s->Outputs().size(), 4u);
  std::vector<Tensor> in = {F32Tensor({2}, {1.5f, 2}), I32Tensor({2}, {3, -4})};
  auto out = s->Run(in);
  ASSERT_TRUE(out.ok()) << out.error().Text();
  ASSERT_EQ(out->size(), 4u);
  EXPECT_EQ((*out)[0].shape, (std::vector<int64_t>{2}));
  EXPECT_EQ((*out)[0].f32, (std::vector<float>{3, 4}));
  EXPECT_EQ((*out)[1].i32, (std::vector<int32_t>{6, -8}));
  // uint8 is none of the three kinds: an empty tensor, and the ones after it intact.
  EXPECT_TRUE((*out)[2].shape.empty());
  EXPECT_TRUE((*out)[2].f32.empty() && (*out)[2].i32.empty() && (*out)[2].i64.empty());
  EXPECT_EQ((*out)[3].shape, (std::vector<int64_t>{2}));
  EXPECT_EQ((*out)[3].i64, (std::vector<int64_t>{3, -4}));
  EXPECT_EQ(in[0].f32, (std::vector<float>{1.5f, 2}));  // the caller's lists are unchanged

  // One int64 value fits shape [1], so Wrap accepts it; the failure comes from the run itself,
  // after both inputs were wrapped.
  auto i64 = s->Run({F32Tensor({1}, {1}), I64Tensor({1}, {7})});
  EXPECT_FALSE(i64.ok());  // the model takes int32: ONNX Runtime refuses, and says so
}

TEST(OnnxDictTest, RefusesBadInputsWithoutRunning) {
  auto s = OpenKinds();
  ASSERT_NE(s, nullptr);
  // The last two shapes guard the count itself. The product of -1 and -2 is 2, which would match
  // the two data values if negative dimensions were not refused first; 2^32 times 2^32 does not
  // fit in int64, so it also counts as -1.
  struct Case {
    std::vector<Tensor> in;
    std::string text;
  } cases[] = {
      {{F32Tensor({1}, {1}), I32Tensor({1}, {1}), I32Tensor({1}, {1})},
       "onnxdict: 3 inputs for a model declaring 2"},
      {{F32Tensor({1}, {1})}, "onnxdict: 1 inputs for a model declaring 2"},
      {{F32Tensor({1}, {1}), Tensor{{1}, {}, {}, {}}}, "onnxdict: input 1 (b): empty tensor"},
      {{F32Tensor({3}, {1, 2}), I32Tensor({1}, {1})},
       "onnxdict: input 0 (a): shape [3] holds 3 values, the data 2"},
      {{F32Tensor({1}, {1}), I32Tensor({2, 2}, {1, 2, 3})},
       "onnxdict: input 1 (b): shape [2 2] holds 4 values, the data 3"},
      {{F32Tensor({-1, -2}, {1, 2}), I32Tensor({1}, {1})},
       "onnxdict: input 0 (a): shape [-1 -2] holds -1 values, the data 2"},
      {{F32Tensor({1LL << 32, 1LL << 32}, {1}), I32Tensor({1}, {1})},
       "onnxdict: input 0 (a): shape [4294967296 4294967296] holds -1 values, the data 1"},
  };
  // One session serves all cases, so a refusal must leave it open; otherwise the next case would
  // report a closed session.
  for (const Case& c : cases) {
    auto out = s->Run(c.in);
    ASSERT_FALSE(out.ok()) << c.text;
    EXPECT_EQ(out.error().Text(), c.text);
  }
}

TEST(OnnxDictTest, ClosedSessionRefusesRuns) {
  auto s = OpenKinds();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Close().ok());
  EXPECT_TRUE(s->Close().ok());
  auto out = s->Run({F32Tensor({1}, {1}), I32Tensor({1}, {1})});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().Text(), "onnxdict: session closed");
  EXPECT_EQ(s->Metadata().at("feat_dim"), "80");  // read once, at open
}

TEST(OnnxDictTest, OpenFailureComesBackUnchanged) {
  Runtime rt;
  rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  auto s = rt.Open("/nonexistent/model.ort", 1, std::nullopt);
  ASSERT_FALSE(s.ok());
  // Searching backwards from position 0 can match only at the very start, so this checks that Open
  // added no "onnxdict" prefix of the kind Run puts on its own errors.
  EXPECT_EQ(s.error().Text().rfind("onnxdict", 0), std::string::npos);
}

TEST(OnnxDictTest, CloseWaitsForRunsInProgress) {
  auto s = OpenKinds();
  ASSERT_NE(s, nullptr);
  // Declared before the runners that hold references to them: destruction goes in reverse, so the
  // threads are joined first.
  std::atomic<int> ran{0}, stopped{0};
  std::vector<std::jthread> runners;
  for (int t = 0; t < 4; ++t) {
    runners.emplace_back([&] {
      for (;;) {
        auto out = s->Run({F32Tensor({4}, {1, 2, 3, 4}), I32Tensor({1}, {1})});
        // A closed session is the one failure allowed here, and it is also what ends the loop.
        if (!out.ok()) {
          EXPECT_EQ(out.error().Text(), "onnxdict: session closed");
          ++stopped;
          return;
        }
        EXPECT_EQ((*out)[0].f32.size(), 4u);
        ++ran;
      }
    });
  }
  while (ran.load() < 20 && stopped.load() == 0) std::this_thread::yield();
  // The runners keep calling Run at this point, so Close has to compete with them for the
  // session's lock.
  EXPECT_TRUE(s->Close().ok());
  // Destroying a jthread joins it, so this returns once each runner has met the closed session; s
  // must stay alive until then.
  runners.clear();
}

}  // namespace
}  // namespace tavry::dictation::onnxdict
