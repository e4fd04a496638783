#include "dictation/engine.h"

#include <utility>

namespace tavry::dictation {
namespace {

constexpr double kSampleRate = 16000;

}  // namespace

Engine::Engine(VAD vad, Segmenter seg, Transducer tr)
    : vad_(std::move(vad)), seg_(std::move(seg)), tr_(std::move(tr)) {}

Engine NewEngine(VAD vad, Segmenter seg, Transducer tr) {
  return Engine(std::move(vad), std::move(seg), std::move(tr));
}

void Engine::SetTitles(const std::vector<std::string>& titles) {
  if (titles.empty()) {
    tr_.SetBias(std::nullopt);
  } else {
    tr_.SetBias(NewBias(tr_.tokens(), titles));
  }
}

base::Result<void> Engine::Absorb(std::vector<Event> events, Output& out) {
  for (Event& e : events) {
    if (e.speech && *e.speech != speech_) {
      speech_ = *e.speech;
      out.speech = speech_;
    }
    if (e.utterance.empty()) continue;
    auto r = tr_.Transcribe(e.utterance);
    if (!r.ok()) return base::Error::Wrap("dictation: ", r.error());
    if (r->text.empty()) continue;
    out.finals.push_back({std::move(*r), static_cast<double>(e.utterance.size()) / kSampleRate});
  }
  return base::Ok();
}

base::Result<Output> Engine::Feed(const std::vector<float>& samples) {
  rest_.insert(rest_.end(), samples.begin(), samples.end());
  Output out;
  size_t done = 0;
  // Keeps what was not scored in a list of its own, so a long session does not leave rest_
  // holding the capacity of its largest piece.
  auto keep_rest = [&] {
    rest_ = std::vector<float>(rest_.begin() + static_cast<ptrdiff_t>(done), rest_.end());
  };
  while (rest_.size() - done >= kVADChunk) {
    auto first = rest_.begin() + static_cast<ptrdiff_t>(done);
    std::vector<float> chunk(first, first + kVADChunk);
    auto p = vad_.Prob(chunk);
    if (!p.ok()) {
      keep_rest();
      return p.error();
    }
    auto absorbed = Absorb(seg_.Push(chunk, *p), out);
    if (!absorbed.ok()) {
      keep_rest();
      return absorbed.error();
    }
    done += kVADChunk;
  }
  keep_rest();
  return out;
}

base::Result<Output> Engine::Flush() {
  Output out;
  TAVRY_RETURN_IF_ERROR(Absorb(seg_.Flush(), out));
  rest_ = {};
  vad_.Reset();
  // The next session starts from silence: audio of this one must not open its first utterance.
  seg_.DropPreRoll();
  return out;
}

base::Result<void> Engine::Close() {
  auto vad = vad_.Close();
  auto tr = tr_.Close();
  if (!vad.ok()) return vad;
  return tr;
}

}  // namespace tavry::dictation
