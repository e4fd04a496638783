/*
 * Turns audio samples into text in one pass. Transcribe computes and normalises the features, runs
 * the encoder once and passes its frames to Greedy, which calls the joiner at each step and the
 * decoder at the start and after each emitted token. The decoder's prediction stays the same
 * across blanks. RunJoiner may set durations_ on its first good answer, so Greedy must read that
 * field after the joiner call, not before the loop.
 */
#include "dictation/transducer.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace tavry::dictation {
namespace {

// The lowest index of the highest value; REQUIRES: non-empty.
size_t ArgMax(std::span<const float> x) {
  return static_cast<size_t>(std::max_element(x.begin(), x.end()) - x.begin());
}

// Frames the encoder marks valid out of `stride`.
int64_t ValidFrames(const Tensor& lengths, int64_t stride) {
  // A length at or past the stride falls through to the stride. A negative one is returned as it
  // is, and Greedy's loop then runs zero times.
  if (lengths.i64.size() == 1 && lengths.i64[0] < stride) return lengths.i64[0];
  if (lengths.i32.size() == 1) return std::min<int64_t>(lengths.i32[0], stride);
  return stride;
}

// [1, D, T′] with D·T′ values: frames are read at d·T′ + t, never past the data.
bool FramesShape(const Tensor& x) {
  const auto& s = x.shape;
  int64_t n = 0;
  // The signs are checked before the product, since [1, -2, -3] would otherwise match six values.
  return s.size() == 3 && s[0] == 1 && s[1] >= 0 && s[2] >= 0 &&
         !__builtin_mul_overflow(s[1], s[2], &n) && n == static_cast<int64_t>(x.f32.size());
}

}  // namespace

base::Result<Transcript> Transducer::Transcribe(const std::vector<float>& samples) {
  const size_t frames = feat_.NumFrames(samples.size());
  if (frames == 0) return Transcript{};
  const size_t dims = static_cast<size_t>(feat_dim_);
  std::vector<float> f = feat_.Compute(samples);
  NormalizePerFeature(f, frames, dims);
  std::vector<float> x(f.size());
  // Features arrive frame by frame but the encoder takes one row per feature. With 80 features and
  // 100 frames, feature 2 of frame 3 moves from index 242 to 203.
  for (size_t t = 0; t < frames; ++t) {
    for (size_t d = 0; d < dims; ++d) x[d * frames + t] = f[t * dims + d];
  }
  const auto n = static_cast<int64_t>(frames);
  auto out = enc_->Run({F32Tensor({1, feat_dim_, n}, std::move(x)), I64Tensor({1}, {n})});
  if (!out.ok()) return base::Error::Wrap("dictation: encoder: ", out.error());
  const std::vector<Tensor>& o = *out;
  if (o.size() < 2 || !FramesShape(o[0])) {
    return base::Error::New("dictation: encoder returned an unexpected shape");
  }
  int64_t stride = o[0].shape[2];
  return Greedy(o[0].f32, o[0].shape[1], stride, ValidFrames(o[1], stride));
}

base::Result<Transducer::Prediction> Transducer::RunDecoder(int32_t token, const Tensor& state1,
                                                            const Tensor& state2) {
  auto out = dec_->Run({I32Tensor({1, 1}, {token}), I32Tensor({1}, {1}), state1, state2});
  if (!out.ok()) return base::Error::Wrap("dictation: decoder: ", out.error());
  std::vector<Tensor>& o = *out;
  if (o.size() < 4) {
    return base::Error::New(
        fmt::format("dictation: decoder returned {} outputs, want 4", o.size()));
  }
  // Outputs 2 and 3 are the states for the next call; output 1 is not used.
  return Prediction{std::move(o[0]), std::move(o[2]), std::move(o[3])};
}

base::Result<std::vector<float>> Transducer::RunJoiner(Tensor frame, const Tensor& g) {
  auto out = join_->Run({std::move(frame), g});
  if (!out.ok()) return base::Error::Wrap("dictation: joiner: ", out.error());
  // An empty output list becomes zero scores, which the count check below reports as an error.
  std::vector<float> s = out->empty() ? std::vector<float>{} : std::move((*out)[0].f32);
  const int64_t f = static_cast<int64_t>(s.size()), v = tokens_.Len();
  // Learnt only from a joiner that answered sensibly, so one bad run cannot stick.
  if (durations_ == -1 && f >= v)
    durations_ = static_cast<int>(std::min<int64_t>(f - v, INT32_MAX));
  // Still -1 here means fewer scores than tokens. With 13 tokens, a first answer of 16 scores
  // fixes durations_ at 3; later answers need at least 16, and any excess is ignored.
  if (durations_ < 0 || f < v + durations_) {
    return base::Error::New(
        fmt::format("dictation: joiner returned {} logits for {} tokens", f, v));
  }
  return s;
}

base::Result<Transcript> Transducer::Greedy(const std::vector<float>& enc, int64_t dims,
                                            int64_t stride, int64_t frames) {
  const size_t v = static_cast<size_t>(tokens_.Len());
  const int32_t blank = tokens_.Blank();
  std::vector<int64_t> state_shape{pred_layers_, 1, pred_hidden_};
  const size_t state_size = static_cast<size_t>(pred_layers_) * static_cast<size_t>(pred_hidden_);
  // The blank with zero states gives the prediction for the first step. This runs even when there
  // are no frames to decode.
  TAVRY_ASSIGN_OR_RETURN(Prediction pred,
                         RunDecoder(blank, F32Tensor(state_shape, std::vector<float>(state_size)),
                                    F32Tensor(state_shape, std::vector<float>(state_size))));
  const bool biased = bias_ && !bias_->Empty();
  internal::BiasTrie::Position at = internal::BiasTrie::kRoot;
  Transcript r;
  const auto d = static_cast<size_t>(dims);
  std::vector<float> frame(d);
  for (int64_t t = 0, n = 0; t < frames;) {
    // Values of one frame lie a full stride apart, even when fewer frames are valid: with stride 3
    // and two dims, frame 1 is values 1 and 4.
    for (size_t c = 0; c < d; ++c)
      frame[c] = enc[c * static_cast<size_t>(stride) + static_cast<size_t>(t)];
    TAVRY_ASSIGN_OR_RETURN(std::vector<float> s, RunJoiner(F32Tensor({1, dims, 1}, frame), pred.g));
    // The view stops at the token scores, so neither the bias nor the token choice touches the
    // duration scores behind them.
    std::span<float> scores(s.data(), v);
    if (biased) bias_->trie().Apply(at, scores);
    const auto k = static_cast<int32_t>(ArgMax(scores));
    int64_t dur = 0;
    // The index of the best duration score is the number of frames to advance. Without such
    // scores, a blank moves one frame and a token stays.
    if (durations_ >= 1) {
      dur = static_cast<int64_t>(
          ArgMax(std::span<const float>(s.data() + v, static_cast<size_t>(durations_))));
    } else {
      dur = k == blank ? 1 : 0;
    }
    if (k != blank) {
      r.tokens.push_back(k);
      r.frames.push_back(static_cast<int32_t>(t));
      TAVRY_ASSIGN_OR_RETURN(pred, RunDecoder(k, pred.state1, pred.state2));
      if (bias_) at = bias_->trie().Advance(at, k);
      ++n;
    }
    if (dur > 0) n = 0;
    // n counts tokens emitted without moving. The fifth forces a step, and so does a blank with
    // duration 0, which would otherwise repeat the same frame and prediction forever.
    if (n >= kMaxTokensPerFrame || (k == blank && dur == 0)) {
      dur = 1;
      n = 0;
    }
    t += dur;
  }
  r.text = tokens_.Text(r.tokens);
  return r;
}

}  // namespace tavry::dictation
