/*
 * Drives an Engine over scripted models, so that chunking, session ends and failures are tested
 * without real inference. A test queues voice-activity answers and transducer outputs first, then
 * calls Feed or Flush, which use them up in order; afterwards it can read the recorded inputs to
 * see what was run. Speech in these scripts ends after 13 quiet chunks, hence the feeds of 14.
 */
#include "dictation/engine.h"

#include <gtest/gtest.h>

#include "dictation/scripted_transducer_test_util.h"

namespace tavry::dictation {
namespace {

using namespace testing::scripted_transducer;  // NOLINT: the test's vocabulary
using testing::Script;
using testing::ScriptedSession;

constexpr size_t L = kVADChunk;

// An engine whose voice-activity model answers queued probabilities and whose transducer reads
// each utterance as one scripted frame.
struct Rig {
  Models m{V + 2};
  // Shared with the session that moves into the engine, so a test can still queue answers and read
  // inputs afterwards.
  std::shared_ptr<Script> vad = std::make_shared<Script>();
  std::optional<Engine> engine;

  Rig() {
    auto tr = m.Load();
    engine.emplace(
        NewEngine(VAD(std::make_unique<ScriptedSession>(vad)), DefaultSegmenter(), std::move(*tr)));
  }
  void Probs(std::initializer_list<float> ps) {
    for (float p : ps) Prob(p);
  }
  // Each scored chunk takes one answer: the probability and a 2×1×128 state of 256 zeros.
  void Prob(float p, int times = 1) {
    for (int i = 0; i < times; ++i) {
      vad->outputs.push_back(
          Out({F32Tensor({1, 1}, {p}), F32Tensor({2, 1, 128}, std::vector<float>(256))}));
    }
  }
  // The next utterance decodes to `token` (the blank: nothing).
  void Says(int token) {
    m.Encode(1, I64Tensor({1}, {1}));
    m.Join({Scores(token, 1, 2)});
  }
};

// The scripts decide what is speech, so the value matters only where a test reads samples back.
std::vector<float> Samples(size_t n, float v = 0.1f) { return std::vector<float>(n, v); }

// 1000 samples are one chunk of 512 and 488 over; 24 more complete the second.
TEST(EngineTest, KeepsWhatDoesNotFillAChunk) {
  Rig r;
  r.Prob(0.1f, 2);
  auto out = r.engine->Feed(Samples(1000));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(r.vad->inputs.size(), 1u);
  EXPECT_EQ(r.engine->pending(), 488u);
  out = r.engine->Feed(Samples(24));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(r.vad->inputs.size(), 2u);
  EXPECT_EQ(r.engine->pending(), 0u);
  EXPECT_FALSE(out->speech);
  EXPECT_TRUE(out->finals.empty());
}

TEST(EngineTest, SpeechStartingAndEndingInOneFeed) {
  Rig r;
  r.Prob(0.9f);
  r.Prob(0.1f, 13);
  r.Says(kMi);
  auto out = r.engine->Feed(Samples(14 * L));
  ASSERT_TRUE(out.ok()) << out.error().Text();
  // The change to true in the first chunk is overwritten by the later false.
  EXPECT_EQ(out->speech, false);
  ASSERT_EQ(out->finals.size(), 1u);
  EXPECT_EQ(out->finals[0].result.text, "mi");
  EXPECT_DOUBLE_EQ(out->finals[0].seconds, 2.0 * L / 16000);  // the speech and one quiet chunk
}

TEST(EngineTest, AnUtteranceWithoutTextStillEnds) {
  Rig r;
  r.Prob(0.9f);
  r.Says(kBlank);
  auto out = r.engine->Feed(Samples(L));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->speech, true);
  r.Prob(0.1f, 13);
  out = r.engine->Feed(Samples(13 * L));
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(out->speech, false);
  EXPECT_TRUE(out->finals.empty());
  // One encoder run shows that the utterance was transcribed and then dropped for its empty text.
  EXPECT_EQ(r.m.enc->inputs.size(), 1u);
}

TEST(EngineTest, FlushIdleDropsLeftovers) {
  Rig r;
  r.Prob(0.1f);
  ASSERT_TRUE(r.engine->Feed(Samples(L + 100)).ok());
  auto out = r.engine->Flush();
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->speech);
  EXPECT_TRUE(out->finals.empty());
  EXPECT_EQ(r.engine->pending(), 0u);
  EXPECT_TRUE(r.m.enc->inputs.empty());

  // The chunk heard before the flush opens no utterance of the next session.
  r.Prob(0.9f);
  r.Prob(0.1f, 13);
  r.Says(kMi);
  out = r.engine->Feed(Samples(14 * L));
  ASSERT_TRUE(out.ok()) << out.error().Text();
  ASSERT_EQ(out->finals.size(), 1u);
  // With the earlier quiet chunk as pre-roll this would be 3 chunks.
  EXPECT_DOUBLE_EQ(out->finals[0].seconds, 2.0 * L / 16000);
}

// The voice-activity context of the first session does not reach the second.
TEST(EngineTest, FlushInSpeechEndsTheUtteranceAndTheSession) {
  Rig r;
  // Two more than the 6 chunks of pre-roll, so the length below also shows the limit.
  r.Prob(0.1f, 8);
  r.Prob(0.9f);
  r.Says(kFa);
  ASSERT_TRUE(r.engine->Feed(Samples(9 * L, 0.7f)).ok());
  ASSERT_TRUE(r.engine->Feed(Samples(100)).ok());  // never scored
  auto out = r.engine->Flush();
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(out->speech, false);
  ASSERT_EQ(out->finals.size(), 1u);
  EXPECT_EQ(out->finals[0].result.text, "fa");
  EXPECT_DOUBLE_EQ(out->finals[0].seconds, 7.0 * L / 16000);  // 6 of pre-roll and the speech

  r.Prob(0.9f);
  r.Prob(0.1f, 13);
  r.Says(kMi);
  out = r.engine->Feed(Samples(14 * L));
  ASSERT_TRUE(out.ok()) << out.error().Text();
  ASSERT_EQ(out->finals.size(), 1u);
  EXPECT_DOUBLE_EQ(out->finals[0].seconds, 2.0 * L / 16000);
  // The first session scored inputs 0 to 8, so input 9 opens the second; a context left over would
  // hold 0.7, not zeros.
  const Tensor& first = r.vad->inputs[9].at(0);
  EXPECT_EQ(std::vector<float>(first.f32.begin(), first.f32.begin() + kVADContext),
            std::vector<float>(kVADContext, 0.0f));
}

TEST(EngineTest, FailuresKeepTheChunk) {
  Rig r;
  r.vad->outputs.push_back({{}, "no model"});
  auto out = r.engine->Feed(Samples(L + 10));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().Text(), "dictation: vad: no model");
  EXPECT_EQ(r.engine->pending(), L + 10);

  r.Prob(0.9f);
  r.Prob(0.1f, 13);
  r.m.enc->outputs.push_back({{}, "boom"});
  // 522 held and 6646 new samples make 14 chunks. The utterance ends in the last, where the
  // encoder fails, so 13 are done and 512 samples stay.
  out = r.engine->Feed(Samples(13 * L - 10));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().Text(), "dictation: dictation: encoder: boom");
  EXPECT_EQ(r.engine->pending(), L);

  // Still usable: the failed chunk is scored again.
  r.Prob(0.1f);
  // Needs no new samples: the chunk kept is whole, and the loop scores it.
  out = r.engine->Feed({});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(r.engine->pending(), 0u);
}

TEST(EngineTest, CloseReleasesBothModels) {
  Rig r;
  EXPECT_TRUE(r.engine->Close().ok());
  EXPECT_EQ(r.vad->closes, 1);
  EXPECT_EQ(r.m.enc->closes, 1);
}

}  // namespace
}  // namespace tavry::dictation
