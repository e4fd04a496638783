// The dictation controller's own cost, beside what it wraps, in the same run.
// - BM_FeedBlocks / BM_DecodeBlocks: DictationFeed's work for 100 ms blocks (Base64 of 16-bit
//   PCM, 4268 characters) into a running session whose engine takes them at once, against
//   decoding the same text alone (at most 1.5x).
// - BM_StopToFinal / BM_FlushAlone: from Stop to the "dictation:final" event, a session's audio
//   already taken by the engine, against the engine's Flush alone on the same audio (at most 5 ms
//   more). The engine is the tone transducer with the real Silero VAD, when the build has them;
//   counter finals counts the utterances transcribed (one each iteration).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "tavry/host/dictator.h"

namespace {

using tavry::SpeechEngine;
using Clock = std::chrono::steady_clock;

// 1.25 s of the tone transducer's tones (0.4 s each, 0.2 s apart) over a 140 Hz hum that the
// voice-activity model takes for a voice, as 16-bit PCM. It ends before the model hears the
// utterance end, so the utterance is transcribed by the Flush a stop makes.
std::string Audio() {
  constexpr double kTones[] = {205.4, 570.5, 935.6};
  std::string pcm;
  uint32_t noise = 1;
  for (int i = 0; i < 20000; ++i) {
    const double t = i / 16000.0;
    double v = 0.2 * std::min(1.0, t / 0.05) *
               std::sin(2 * M_PI * 140 * t + 0.5 * std::sin(2 * M_PI * 6 * t));
    const int tone = static_cast<int>((t - 0.2) / 0.6);
    const double in_tone = t - 0.2 - tone * 0.6;
    if (t >= 0.2 && tone < 3 && in_tone < 0.4) {
      const double fade = std::min({1.0, in_tone / 0.05, (0.4 - in_tone) / 0.05});
      v += 0.4 * fade * std::sin(2 * M_PI * kTones[tone] * in_tone);
    }
    noise = noise * 1664525u + 1013904223u;  // a faint fixed noise
    v += (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    pcm.push_back(static_cast<char>(s & 0xff));
    pcm.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  return pcm;
}

// The 100 ms blocks of the audio as the page sends them.
std::vector<std::string> Blocks() {
  const std::string pcm = Audio();
  std::vector<std::string> out;
  for (size_t at = 0; at < pcm.size(); at += 3200) {
    out.push_back(tavry::base::Base64Encode(tavry::base::Bytes(pcm.substr(at, 3200))));
  }
  return out;
}

// Counts the blocks its engine took, so a run can wait for them.
class Counted final : public SpeechEngine {
 public:
  explicit Counted(std::unique_ptr<SpeechEngine> inner) : inner_(std::move(inner)) {}
  void SetTitles(const std::vector<std::string>& t) override {
    if (inner_) inner_->SetTitles(t);
  }
  tavry::base::Result<tavry::dictation::Output> Feed(const std::vector<float>& s) override {
    auto out = inner_ ? inner_->Feed(s) : tavry::dictation::Output{};
    std::lock_guard lock(mu_);
    ++fed_;
    cv_.notify_all();
    return out;
  }
  tavry::base::Result<tavry::dictation::Output> Flush() override {
    return inner_ ? inner_->Flush() : tavry::dictation::Output{};
  }
  tavry::base::Result<void> Close() override {
    return inner_ ? inner_->Close() : tavry::base::Ok();
  }
  void Await(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return fed_ >= n; });
  }

 private:
  std::unique_ptr<SpeechEngine> inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t fed_ = 0;
};

class Delivery final : public tavry::DictationDelivery {
 public:
  explicit Delivery(std::function<std::unique_ptr<SpeechEngine>()> make) : make_(std::move(make)) {}
  bool Available() override { return true; }
  tavry::base::Result<void> Ensure(const tavry::base::Context&, bool,
                                   tavry::DownloadProgress) override {
    return {};
  }
  bool Have() override { return true; }
  bool Fetchable() override { return true; }
  tavry::modelfetch::Verdict Judge(const tavry::base::Context&) override { return {}; }
  tavry::base::Result<std::unique_ptr<SpeechEngine>> Load() override { return make_(); }

 private:
  std::function<std::unique_ptr<SpeechEngine>()> make_;
};

// The real engine on the build's tone transducer and Silero VAD; null without them.
std::unique_ptr<SpeechEngine> ToneEngine() {
#if defined(TAVRY_TONE_TRANSDUCER) && defined(TAVRY_SILERO_VAD)
  const std::string dir = TAVRY_TONE_TRANSDUCER;
  auto e = tavry::LoadDictationEngine({{"tokens.txt", dir + "/tokens.txt"},
                                       {"encoder.ort", dir + "/encoder.ort"},
                                       {"decoder.ort", dir + "/decoder.ort"},
                                       {"joiner.ort", dir + "/joiner.ort"},
                                       {"silero_vad.ort", TAVRY_SILERO_VAD}},
                                      TAVRY_ONNXRUNTIME_LIB);
  return e.ok() ? std::move(e).value() : nullptr;
#else
  return nullptr;
#endif
}

// A controller whose sessions run on `engine`; events go to `sink`.
struct Rig {
  Counted* engine = nullptr;
  std::unique_ptr<tavry::Dictator> d;
  std::mutex mu;
  std::condition_variable cv;
  Clock::time_point final_at{};
  bool idle = false;
  int finals = 0;  // over all sessions: each should end with one

  explicit Rig(std::unique_ptr<SpeechEngine> inner) {
    auto counted = std::make_shared<std::unique_ptr<Counted>>(new Counted(std::move(inner)));
    engine = counted->get();
    d = std::make_unique<tavry::Dictator>(tavry::Dictator::Parts{
        .delivery = std::make_unique<Delivery>([counted] { return std::move(*counted); }),
        .emit =
            [this](const std::string& name, const tavry::appshell::Json& args) {
              std::lock_guard lock(mu);
              if (name == "dictation:final") {
                final_at = Clock::now();
                ++finals;
              }
              if (name == "dictation:state" && args[0].value("state", "") == "idle") idle = true;
              cv.notify_all();
            },
        .titles = nullptr,
        .release_memory = nullptr,
    });
  }
  void Start() {
    {
      std::lock_guard lock(mu);
      idle = false;
      final_at = {};
    }
    (void)d->Start();
  }
  void AwaitIdle() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return idle; });
  }
};

void BM_FeedBlocks(benchmark::State& state) {
  const std::vector<std::string> blocks = Blocks();
  Rig rig(nullptr);
  rig.Start();
  size_t fed = 0;
  for (auto _ : state) {
    for (const std::string& b : blocks) benchmark::DoNotOptimize(rig.d->Feed(b).ok());
    fed += blocks.size();
    state.PauseTiming();
    rig.engine->Await(fed);  // the queue never drops a block here
    state.ResumeTiming();
  }
  rig.d->Stop();
  state.SetItemsProcessed(static_cast<int64_t>(fed));
}
BENCHMARK(BM_FeedBlocks);

void BM_DecodeBlocks(benchmark::State& state) {
  const std::vector<std::string> blocks = Blocks();
  size_t n = 0;
  for (auto _ : state) {
    for (const std::string& b : blocks) benchmark::DoNotOptimize(tavry::base::FromBase64(b));
    n += blocks.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_DecodeBlocks);

void BM_StopToFinal(benchmark::State& state) {
  auto inner = ToneEngine();
  if (inner == nullptr) {
    state.SkipWithError("the build has no tone transducer or Silero VAD");
    return;
  }
  const std::vector<std::string> blocks = Blocks();
  Rig rig(std::move(inner));
  size_t fed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.Start();
    for (const std::string& b : blocks) (void)rig.d->Feed(b);
    fed += blocks.size();
    rig.engine->Await(fed);
    state.ResumeTiming();
    const Clock::time_point stop = Clock::now();
    rig.d->Stop();
    rig.AwaitIdle();
    Clock::time_point final_at;
    {
      std::lock_guard lock(rig.mu);
      final_at = rig.final_at;
    }
    if (final_at == Clock::time_point{}) final_at = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(final_at - stop).count());
  }
  state.counters["finals"] = static_cast<double>(rig.finals);
}
BENCHMARK(BM_StopToFinal)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_FlushAlone(benchmark::State& state) {
  auto engine = ToneEngine();
  if (engine == nullptr) {
    state.SkipWithError("the build has no tone transducer or Silero VAD");
    return;
  }
  const std::vector<std::string> blocks = Blocks();
  int finals = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& b : blocks) {
      auto bytes = tavry::base::FromBase64(b);
      (void)engine->Feed(tavry::PcmSamples(*bytes));
    }
    state.ResumeTiming();
    auto out = engine->Flush();
    finals += out.ok() ? static_cast<int>(out->finals.size()) : 0;
  }
  state.counters["finals"] = finals;
  (void)engine->Close();
}
BENCHMARK(BM_FlushAlone)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
