/*
 * Runs the Transducer against scripted sessions that replay prepared outputs and record their
 * inputs. Encode sets the encoder's frames and length, Join lists the joiner's answers in order,
 * and Load opens all three models. Scores(token, duration, count) makes one token and one of count
 * durations win. The tests then compare the transcript, the recorded inputs and the number of
 * closes, so both the decoding path and the session handling are pinned down.
 */
#include "dictation/transducer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dictation/scripted_transducer_test_util.h"

namespace tavry::dictation {
namespace {

using namespace testing::scripted_transducer;  // NOLINT: the test's vocabulary

const std::vector<float> kSecond(16000, 0.25f);  // 100 feature frames

// 79 samples make no feature frame. The decoder check matters as well, because Greedy runs the
// decoder for the blank before it looks at a frame.
TEST(TransducerTest, ShortAudioRunsNoModel) {
  Models m;
  auto tr = m.Load();
  ASSERT_TRUE(tr.ok()) << tr.error().Text();
  auto r = tr->Transcribe(std::vector<float>(79, 0.5f));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text, "");
  EXPECT_TRUE(m.enc->inputs.empty());
  EXPECT_TRUE(m.dec->inputs.empty());
}

TEST(TransducerTest, FeedsTheModelsWhatTheyDeclare) {
  // Two classes beyond the tokens declare two duration scores, so durations() is already 2 before
  // any run.
  Models m(V + 2);
  m.Encode(2, I64Tensor({1}, {2}));
  // The first answer emits mi and moves to frame 1, where the blank moves past the end: two joiner
  // runs in all.
  m.Join({Scores(kMi, 1, 2), Scores(kBlank, 1, 2)});
  auto tr = m.Load();
  ASSERT_TRUE(tr.ok()) << tr.error().Text();
  // Sessions are recorded in the order they are opened: encoder, decoder, joiner. Only the encoder
  // gets the caller's thread count.
  ASSERT_EQ(m.rt.opened.size(), 3u);
  EXPECT_EQ(m.rt.opened[0].threads, 3);
  ASSERT_TRUE(m.rt.opened[0].signature);
  EXPECT_EQ(m.rt.opened[0].signature->inputs, (std::vector<std::string>{"audio_signal", "length"}));
  EXPECT_EQ(m.rt.opened[0].signature->outputs,
            (std::vector<std::string>{"outputs", "encoded_lengths"}));
  EXPECT_EQ(m.rt.opened[1].threads, 1);
  EXPECT_FALSE(m.rt.opened[2].signature);
  EXPECT_EQ(tr->durations(), 2);

  auto r = tr->Transcribe(kSecond);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->text, "mi");
  const auto& in = m.enc->inputs.at(0);
  // One row per feature, 80 rows of 100 frames, which is the transposed form of what the
  // featurizer returns.
  EXPECT_EQ(in.at(0).shape, (std::vector<int64_t>{1, 80, 100}));
  EXPECT_EQ(in.at(1).i64, (std::vector<int64_t>{100}));

  ASSERT_EQ(m.dec->inputs.size(), 2u);  // the blank's prediction, then mi's
  const auto& first = m.dec->inputs[0];
  EXPECT_EQ(first.at(0).i32, (std::vector<int32_t>{kBlank}));
  EXPECT_EQ(first.at(0).shape, (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(first.at(1).i32, (std::vector<int32_t>{1}));
  // The shape is layers, batch, hidden size, taken from the encoder's metadata; the values start
  // at zero.
  EXPECT_EQ(first.at(2).shape, (std::vector<int64_t>{1, 1, 2}));
  EXPECT_EQ(first.at(2).f32, (std::vector<float>{0, 0}));
  EXPECT_EQ(m.dec->inputs[1].at(0).i32, (std::vector<int32_t>{kMi}));
  // Index 3 is the second state, which RunDecoder took from output 3 of the run before. 0 and -0
  // compare equal.
  EXPECT_EQ(m.dec->inputs[1].at(3).f32, (std::vector<float>{0, -0}));  // the state it was given

  ASSERT_EQ(m.join->inputs.size(), 2u);
  EXPECT_EQ(m.join->inputs[0].at(0).shape, (std::vector<int64_t>{1, 2, 1}));
  // Row 0 of the encoder output is 0, 1 and row 1 is 10, 11. Frame 0 must gather 0 and 10; reading
  // neighbours instead would give 0 and 1.
  EXPECT_EQ(m.join->inputs[0].at(0).f32, (std::vector<float>{0, 10}));
  EXPECT_EQ(m.join->inputs[1].at(0).f32, (std::vector<float>{1, 11}));
  EXPECT_EQ(m.join->inputs[0].at(1).f32, (std::vector<float>{0}));
  // The second step sees a new prediction because mi was emitted in between.
  EXPECT_EQ(m.join->inputs[1].at(1).f32, (std::vector<float>{1}));
}

// Each case scripts the joiner's answers and states which tokens come out at which encoder frames.
// In the first, six mi and a blank are followed by five fa: the fifth mi forces a move to frame 1,
// the sixth is emitted there, the blank moves on to frame 2, and the fifth fa ends the decoding.
TEST(TransducerTest, Greedy) {
  auto repeat = [](int n, const std::vector<float>& s) {
    return std::vector<std::vector<float>>(static_cast<size_t>(n), s);
  };
  auto join = [](std::vector<std::vector<float>> a, const std::vector<std::vector<float>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Two tokens and two durations, 1 and 3, share the top score. Taking the longer duration would
  // jump past the two valid frames after one token, so the second token at frame 1 shows that the
  // shorter one won.
  std::vector<float> tie = Scores(kMi, 1, 4);
  tie[kTitleMi] = 1;  // the lower id
  tie[V + 3] = 1;     // a longer duration
  struct Case {
    const char* name;
    // The class count the joiner declares: V is a plain transducer, V + 5 adds durations 0 to 4,
    // and 0 leaves the number to be learnt from the first answer.
    int64_t classes;
    int64_t frames;
    Tensor lengths;
    // One answer per expected joiner run. With durations 2, 3 and 4 over six frames, the tokens
    // fall at frames 0, 2 and 5, and the last jump lands on 9, which ends the loop.
    std::vector<std::vector<float>> steps;
    std::vector<int32_t> tokens, at;
  } cases[] = {
      {"plain transducer: a blank moves on, five tokens at most a frame",
       V,
       3,
       I64Tensor({1}, {3}),
       join(join(repeat(6, Scores(kMi)), {Scores(kBlank)}), repeat(5, Scores(kFa))),
       {kMi, kMi, kMi, kMi, kMi, kMi, kFa, kFa, kFa, kFa, kFa},
       {0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2}},
      {"duration 0 keeps the frame until the fifth token",
       V + 5,
       2,
       I64Tensor({1}, {2}),
       join(repeat(5, Scores(kMi, 0, 5)), {Scores(kFa, 4, 5)}),
       {kMi, kMi, kMi, kMi, kMi, kFa},
       {0, 0, 0, 0, 0, 1}},
      {"a blank with duration 0 advances",
       V + 5,
       3,
       I64Tensor({1}, {3}),
       repeat(3, Scores(kBlank, 0, 5)),
       {},
       {}},
      {"durations skip frames",
       V + 5,
       6,
       I64Tensor({1}, {6}),
       {Scores(kMi, 2, 5), Scores(kFa, 3, 5), Scores(kMi, 4, 5)},
       {kMi, kFa, kMi},
       {0, 2, 5}},
      {"ties go to the lower id and the shorter duration",
       V + 4,
       3,
       I64Tensor({1}, {2}),
       {tie, tie},
       {kTitleMi, kTitleMi},
       {0, 1}},
      {"durations learnt from the first output",
       0,
       3,
       I64Tensor({1}, {3}),
       {Scores(kMi, 2, 3), Scores(kBlank, 1, 3)},
       {kMi},
       {0}},
      {"a length of 0 decodes nothing", V, 3, I64Tensor({1}, {0}), {}, {}, {}},
      {"an int32 length is capped at the frames",
       V,
       1,
       I32Tensor({1}, {9}),
       {Scores(kBlank)},
       {},
       {}},
      {"a length of two values is ignored",
       V,
       2,
       I64Tensor({2}, {0, 0}),
       {Scores(kBlank), Scores(kBlank)},
       {},
       {}},
  };
  for (Case& c : cases) {
    Models m(c.classes);
    m.Encode(c.frames, c.lengths);
    m.Join(c.steps);
    auto tr = m.Load();
    ASSERT_TRUE(tr.ok()) << c.name << ": " << tr.error().Text();
    auto r = tr->Transcribe(kSecond);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->tokens, c.tokens) << c.name;
    EXPECT_EQ(r->frames, c.at) << c.name;
    // Catches a loop that stops early or asks once too often, even where the tokens happen to
    // agree.
    EXPECT_EQ(m.join->inputs.size(), c.steps.size()) << c.name;
    // One run for the initial blank and one per emitted token; a blank met while decoding must not
    // advance the prediction.
    EXPECT_EQ(m.dec->inputs.size(), c.tokens.size() + 1) << c.name;
    EXPECT_EQ(r->text, TokenList().Text(c.tokens)) << c.name;
  }
}

// The metadata, token count and joiner class checks run after all three models are open, so each
// case in the table expects three closes. A model that cannot be opened is tried separately below.
TEST(TransducerTest, LoadFailuresCloseWhatWasOpened) {
  struct Case {
    const char* name;
    std::string key, value;  // a metadata change; an empty value removes the key
    int64_t classes;
    std::string error;
  } cases[] = {
      {"feat_dim 0", "feat_dim", "0", 0, "dictation: encoder metadata lacks feat_dim"},
      {"no pred_hidden", "pred_hidden", "", 0, "dictation: encoder metadata lacks pred_hidden"},
      {"unreadable vocab_size", "vocab_size", "twelve", 0,
       "dictation: encoder metadata lacks vocab_size"},
      {"feat_dim too large", "feat_dim", "100000", 0,
       "dictation: encoder metadata feat_dim 100000 is above 512"},
      {"state too large", "pred_hidden", "1000000000", 0,
       "dictation: encoder metadata pred_hidden 1000000000 is above 8192"},
      {"token count", "vocab_size", "13", 0,
       "dictation: model has 13 tokens plus blank, tokens.txt has 13"},
      {"normalize_type", "normalize_type", "all_features", 0,
       "dictation: normalize_type \"all_features\" is not implemented"},
      {"no normalize_type", "normalize_type", "", 0,
       "dictation: normalize_type \"\" is not implemented"},
      {"joiner classes", "", "", 12, "dictation: joiner emits 12 classes for 13 tokens"},
  };
  for (const Case& c : cases) {
    Models m(c.classes);
    // The joiner case has no key: its metadata stays valid and the 12 declared classes alone cause
    // the failure.
    if (!c.key.empty()) {
      if (c.value.empty()) {
        m.enc->metadata.erase(c.key);
      } else {
        m.enc->metadata[c.key] = c.value;
      }
    }
    auto tr = m.Load();
    ASSERT_FALSE(tr.ok()) << c.name;
    EXPECT_EQ(tr.error().Text(), c.error) << c.name;
    // The counters belong to the scripts, so they can still be read after the failed load has
    // dropped its sessions.
    EXPECT_EQ(m.enc->closes + m.dec->closes + m.join->closes, 3) << c.name;
  }

  Models m;
  // The joiner is opened last, so only the encoder and decoder are there to be closed.
  m.rt.models.erase("join");
  auto tr = m.Load();
  ASSERT_FALSE(tr.ok());
  EXPECT_EQ(tr.error().Text(), "dictation: joiner: no such model");
  EXPECT_EQ(m.enc->closes, 1);
  EXPECT_EQ(m.dec->closes, 1);
}

// Every model set here loads without error, and the fault shows only when Transcribe runs it. The
// expected texts also pin the prefix that names the failing model.
TEST(TransducerTest, RunFailures) {
  struct Case {
    const char* name;
    std::function<void(Models&)> script;
    std::string error;
  } cases[] = {
      {"encoder fails",
       [](Models& m) {
         m.enc->outputs.push_back({{}, "boom"});
       },
       "dictation: encoder: boom"},
      {"encoder returns one output",
       [](Models& m) {
         m.enc->outputs.push_back(Out({F32Tensor({1, 1, 1}, {0})}));
       },
       "dictation: encoder returned an unexpected shape"},
      {"encoder data short of its shape",
       [](Models& m) {
         // The shape promises 2 x 4 = 8 values and the data holds 3, so reading by stride would
         // run past the end.
         m.enc->outputs.push_back(Out({F32Tensor({1, 2, 4}, {0, 1, 2}), I64Tensor({1}, {4})}));
       },
       "dictation: encoder returned an unexpected shape"},
      {"joiner short of the tokens",
       [](Models& m) {
         m.Encode(1, I64Tensor({1}, {1}));
         // Twelve scores cannot cover 13 tokens, so the answer is refused whether or not the
         // number of durations is known.
         m.Join({std::vector<float>(V - 1)});
       },
       "dictation: joiner returned 12 logits for 13 tokens"},
      {"joiner fails",
       [](Models& m) {
         // The encoder has to succeed first, or the joiner would not be reached.
         m.Encode(1, I64Tensor({1}, {1}));
         m.join->outputs.push_back({{}, "tired"});
       },
       "dictation: joiner: tired"},
      {"decoder short of outputs",
       [](Models& m) {
         m.Encode(1, I64Tensor({1}, {1}));
         // Placed at the front so that the decoder's first run, the one for the blank, receives
         // it. The missing fourth output is the second state.
         m.dec->outputs.push_front(
             Out({F32Tensor({1}, {0}), I32Tensor({1}, {1}), F32Tensor({1}, {0})}));
       },
       "dictation: decoder returned 3 outputs, want 4"},
  };
  for (const Case& c : cases) {
    Models m;
    c.script(m);
    auto tr = m.Load();
    ASSERT_TRUE(tr.ok()) << c.name;
    auto r = tr->Transcribe(kSecond);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Text(), c.error) << c.name;
  }
}

// Near-equal scores: the lower-case words win by a little, unless a title prefers its own
// spelling; the bias follows the title token by token.
TEST(TransducerTest, BiasPrefersATitle) {
  // The favoured token scores 1 and its rival 0.9, so the bias has to make up a gap of 0.1.
  // Duration 1 moves on a frame after each token.
  auto near = [](int favoured, int other) {
    std::vector<float> s = Scores(favoured, 1, 2);
    s[static_cast<size_t>(other)] = 0.9f;
    return s;
  };
  std::vector<std::vector<float>> steps{near(kMi, kTitleMi), near(kFa, kTitleFa)};
  for (bool biased : {false, true}) {
    Models m(V + 2);
    m.Encode(2, I64Tensor({1}, {2}));
    m.Join(steps);
    auto tr = m.Load();
    ASSERT_TRUE(tr.ok());
    // The second step is lifted only if the position in the trie followed the first title token,
    // or if "Fa" counts as a title of its own.
    if (biased) tr->SetBias(NewBias(tr->tokens(), {"Mi Fa", "Fa"}));
    auto r = tr->Transcribe(kSecond);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->text, biased ? "Mi Fa" : "mi fa");
  }
  // Switching it off again.
  Models m(V + 2);
  m.Encode(2, I64Tensor({1}, {2}));
  m.Join(steps);
  auto tr = m.Load();
  // A bias is set first so that the lower-case result shows that nullopt removed it.
  tr->SetBias(NewBias(tr->tokens(), {"Mi Fa"}));
  tr->SetBias(std::nullopt);
  EXPECT_EQ(tr->Transcribe(kSecond)->text, "mi fa");
}

// The second Close finds null pointers and succeeds without reaching a session, so each count
// stays at 1.
TEST(TransducerTest, CloseClosesEachSessionOnce) {
  Models m;
  auto tr = m.Load();
  ASSERT_TRUE(tr.ok());
  EXPECT_TRUE(tr->Close().ok());
  EXPECT_TRUE(tr->Close().ok());
  EXPECT_EQ(m.enc->closes, 1);
  EXPECT_EQ(m.dec->closes, 1);
  EXPECT_EQ(m.join->closes, 1);
}

}  // namespace
}  // namespace tavry::dictation
