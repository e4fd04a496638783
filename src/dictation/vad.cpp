/*
 * Scores audio chunk by chunk, feeding each model run the tail of the previous chunk and the state
 * the previous run returned. Prob checks its input and the model's answer before it stores
 * anything, so a failed call can be followed by another without a Reset. Chunks must be given in
 * order, and Reset belongs between unrelated recordings.
 */
#include "dictation/vad.h"

#include <fmt/format.h>

#include <utility>

namespace tavry::dictation {
namespace {

constexpr size_t kStateValues = 2 * 1 * 128;

Tensor FreshState() { return F32Tensor({2, 1, 128}, std::vector<float>(kStateValues)); }

}  // namespace

VAD::VAD(std::unique_ptr<Session> session)
    : sess_(std::move(session)), state_(FreshState()), context_(kVADContext) {}

base::Result<float> VAD::Prob(const std::vector<float>& chunk) {
  if (chunk.size() != kVADChunk) {
    return base::Error::New(
        fmt::format("dictation: vad window of {} samples, want {}", chunk.size(), kVADChunk));
  }
  std::vector<float> samples;
  samples.reserve(kVADContext + kVADChunk);
  samples.insert(samples.end(), context_.begin(), context_.end());
  samples.insert(samples.end(), chunk.begin(), chunk.end());
  // state_ is passed without being moved, so it is still there if the run fails.
  auto outs = sess_->Run({F32Tensor({1, kVADContext + kVADChunk}, std::move(samples)), state_});
  if (!outs.ok()) return base::Error::Wrap("dictation: vad: ", outs.error());
  std::vector<Tensor>& out = *outs;
  if (out.size() < 2 || out[0].f32.empty()) {
    return base::Error::New("dictation: vad returned nothing");
  }
  // A state of another size would be fed back next time and fail, or be read past its end, by a
  // model that expects [2, 1, 128]; keep the old one instead.
  if (out[1].f32.size() != kStateValues) {
    return base::Error::New(
        fmt::format("dictation: vad returned a state of {} values", out[1].f32.size()));
  }
  // Both members change only here, after the last check.
  state_ = std::move(out[1]);
  // Samples 448 to 511 of the chunk, in range because the size was checked on entry.
  context_.assign(chunk.end() - kVADContext, chunk.end());
  return out[0].f32[0];
}

void VAD::Reset() {
  state_ = FreshState();
  context_.assign(kVADContext, 0.0f);
}

base::Result<void> VAD::Close() { return sess_->Close(); }

base::Result<VAD> LoadVAD(Runtime& runtime, const std::string& path) {
  auto sess = runtime.Open(path, 1, std::nullopt);
  if (!sess.ok()) return base::Error::Wrap("dictation: vad: ", sess.error());
  return VAD(std::move(*sess));
}

}  // namespace tavry::dictation
