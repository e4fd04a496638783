// A transducer over scripted sessions for tests: a small token list with the title "Mi Fa"
// beside the lower-case words, an encoder whose frames show their place, a decoder whose
// predictions count its runs, and a joiner that answers queued scores.
#ifndef TAVRY_DICTATION_SCRIPTED_TRANSDUCER_TEST_UTIL_H_
#define TAVRY_DICTATION_SCRIPTED_TRANSDUCER_TEST_UTIL_H_

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/scripted_session_test_util.h"
#include "dictation/transducer.h"

namespace tavry::dictation::testing::scripted_transducer {

// Pieces for the title "Mi Fa" beside the lower-case words the scripted joiner scores.
// "▁" (U+2581) marks a word start.
inline constexpr const char* kTokens =
    "<unk> 0\n▁ 1\nM 2\ni 3\nF 4\na 5\n▁M 6\n▁Mi 7\n▁F 8\n▁Fa 9\n▁mi 10\n▁fa 11\n<blk> 12\n";
inline constexpr int V = 13, kBlank = 12, kMi = 10, kFa = 11, kTitleMi = 7, kTitleFa = 9;

inline Tokens TokenList() {
  std::istringstream in(kTokens);
  return *LoadTokens(in);
}

// One joiner output: 1 for `token` and for duration `dur` among `durations` scores, 0 elsewhere.
inline std::vector<float> Scores(int token, int dur = 0, int durations = 0) {
  std::vector<float> s(static_cast<size_t>(V + durations));
  s[static_cast<size_t>(token)] = 1;
  if (durations > 0) s[static_cast<size_t>(V + dur)] = 1;
  return s;
}

inline Reply Out(std::vector<Tensor> t) { return {std::move(t), std::nullopt}; }

struct Models {
  ScriptedRuntime rt;
  std::shared_ptr<Script> enc = std::make_shared<Script>(), dec = std::make_shared<Script>(),
                          join = std::make_shared<Script>();

  // `classes`: the joiner's declared last dimension; 0 leaves it dynamic.
  explicit Models(int64_t classes = 0) {
    enc->metadata = {{"feat_dim", "80"},
                     {"pred_rnn_layers", " 1"},
                     {"pred_hidden", "2"},
                     {"vocab_size", "12"},
                     {"normalize_type", "per_feature"}};
    join->output_dims = {{1, 1, 1, classes > 0 ? classes : -1}};
    rt.models = {{"enc", enc}, {"dec", dec}, {"join", join}};
    // Prediction number i carries i, so the joiner's inputs show which one it was given.
    for (int i = 0; i < 40; ++i) {
      float v = static_cast<float>(i);
      dec->outputs.push_back(Out({F32Tensor({1, 1, 1}, {v}), I32Tensor({1}, {1}),
                                  F32Tensor({1, 1, 2}, {v, v}), F32Tensor({1, 1, 2}, {v, -v})}));
    }
  }
  base::Result<Transducer> Load() {
    return LoadTransducer(rt, 3, TokenList(), "enc", "dec", "join");
  }
  // An encoder output of `frames` frames of two channels: channel d of frame t holds 10 d + t.
  void Encode(int64_t frames, Tensor lengths) {
    std::vector<float> x;
    for (int64_t d = 0; d < 2; ++d) {
      for (int64_t t = 0; t < frames; ++t) x.push_back(static_cast<float>(10 * d + t));
    }
    enc->outputs.push_back(Out({F32Tensor({1, 2, frames}, std::move(x)), std::move(lengths)}));
  }
  void Join(const std::vector<std::vector<float>>& steps) {
    for (const auto& s : steps)
      join->outputs.push_back(Out({F32Tensor({1, 1, 1, static_cast<int64_t>(s.size())}, s)}));
  }
};

}  // namespace tavry::dictation::testing::scripted_transducer

#endif  // TAVRY_DICTATION_SCRIPTED_TRANSDUCER_TEST_UTIL_H_
