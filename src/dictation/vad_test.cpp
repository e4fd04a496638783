/*
 * Checks what a VAD carries from one call to the next, using a scripted session that replays
 * answers and records its inputs. The script is shared with the test, which can add answers and
 * read inputs while the VAD owns the session.
 */
#include "dictation/vad.h"

#include <gtest/gtest.h>

#include <memory>

#include "dictation/scripted_session_test_util.h"

namespace tavry::dictation {
namespace {

using testing::Script;
using testing::ScriptedSession;

testing::Reply Answer(float p, std::vector<float> state) {
  // The size is read first because the return statement moves the vector away. 256 values give [2,
  // 1, 128].
  size_t n = state.size();
  return {
      {F32Tensor({1, 1}, {p}), F32Tensor({2, 1, static_cast<int64_t>(n / 2)}, std::move(state))},
      std::nullopt};
}

// Rising values make each sample tell its position: in Ramp(1000), sample 448 is 1448.
std::vector<float> Ramp(float from) {
  std::vector<float> c(512);
  for (size_t i = 0; i < c.size(); ++i) c[i] = from + static_cast<float>(i);
  return c;
}

TEST(VADTest, FeedsContextAndStateForward) {
  auto script = std::make_shared<Script>();
  script->outputs.push_back(Answer(0.9f, std::vector<float>(256, 1.0f)));
  script->outputs.push_back(Answer(0.2f, std::vector<float>(256, 2.0f)));
  VAD vad(std::make_unique<ScriptedSession>(script));
  ASSERT_EQ(*vad.Prob(Ramp(0)), 0.9f);
  ASSERT_EQ(*vad.Prob(Ramp(1000)), 0.2f);
  ASSERT_EQ(script->inputs.size(), 2u);
  const auto& first = script->inputs[0];
  // 64 samples of context and 512 of the chunk.
  EXPECT_EQ(first[0].shape, (std::vector<int64_t>{1, 576}));
  EXPECT_EQ(first[0].f32[63], 0.0f);
  EXPECT_EQ(first[0].f32[64], 0.0f);  // the chunk's first sample
  EXPECT_EQ(first[1].shape, (std::vector<int64_t>{2, 1, 128}));
  EXPECT_EQ(first[1].f32, std::vector<float>(256, 0.0f));
  const auto& second = script->inputs[1];
  EXPECT_EQ(second[0].f32[0], 448.0f);  // context: the last 64 samples of the first chunk
  EXPECT_EQ(second[0].f32[63], 511.0f);
  EXPECT_EQ(second[0].f32[64], 1000.0f);
  // Ones are what the first answer returned as its state.
  EXPECT_EQ(second[1].f32, std::vector<float>(256, 1.0f));

  vad.Reset();
  script->outputs.push_back(Answer(0.5f, std::vector<float>(256, 3.0f)));
  ASSERT_TRUE(vad.Prob(Ramp(5)).ok());
  // Without the Reset this would be 1448, from the tail of the second chunk, and the state would
  // be all twos.
  EXPECT_EQ(script->inputs[2][0].f32[0], 0.0f);
  EXPECT_EQ(script->inputs[2][1].f32, std::vector<float>(256, 0.0f));
  ASSERT_TRUE(vad.Close().ok());
  EXPECT_EQ(script->closes, 1);
}

TEST(VADTest, FailuresLeaveStateAndContextAlone) {
  auto script = std::make_shared<Script>();
  VAD vad(std::make_unique<ScriptedSession>(script));
  script->outputs.push_back(Answer(0.7f, std::vector<float>(256, 4.0f)));
  ASSERT_TRUE(vad.Prob(Ramp(0)).ok());

  // A chunk of the wrong size is turned down before the session runs, so it uses up no scripted
  // answer.
  auto wrong = vad.Prob(std::vector<float>(511));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().Text(), "dictation: vad window of 511 samples, want 512");

  struct Case {
    testing::Reply out;
    std::string text;
  };
  // A failed run, a missing state, an empty probability and a state two values short. The last
  // carries a valid probability, which must still not be returned.
  Case cases[] = {
      {{{}, "boom"}, "dictation: vad: boom"},
      {{{F32Tensor({1}, {0.9f})}, std::nullopt}, "dictation: vad returned nothing"},
      {{{F32Tensor({0}, {}), F32Tensor({256}, std::vector<float>(256))}, std::nullopt},
       "dictation: vad returned nothing"},
      {Answer(0.9f, std::vector<float>(254, 9.0f)),
       "dictation: vad returned a state of 254 values"},
  };
  for (Case& c : cases) {
    script->outputs.push_back(std::move(c.out));
    auto p = vad.Prob(Ramp(2000));
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error().Text(), c.text);
  }
  // Every failed run saw, and the next run still sees, what the one success left.
  script->outputs.push_back(Answer(0.1f, std::vector<float>(256)));
  ASSERT_TRUE(vad.Prob(Ramp(3000)).ok());
  // Starts at 1 because the very first run saw zeros. 448 is the tail of Ramp(0); had a failed
  // call stored its chunk, 2448 would appear here.
  for (size_t i = 1; i < script->inputs.size(); ++i) {
    EXPECT_EQ(script->inputs[i][0].f32[0], 448.0f) << i;
    EXPECT_EQ(script->inputs[i][1].f32, std::vector<float>(256, 4.0f)) << i;
  }
}

}  // namespace
}  // namespace tavry::dictation
