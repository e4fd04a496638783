// Prob of one chunk on the real Silero model against ONNX Runtime's raw Run of the same tensors;
// Transcribe of 10 s on the tone transducer against the same runs of its sessions alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "dictation/onnxdict/runtime.h"
#include "dictation/transducer.h"
#include "dictation/vad.h"
#include "ortsession/internal/runtime.h"
#include "ortsession/ortsession.h"

namespace {

#ifdef TAVRY_SILERO_VAD

std::vector<float> Chunk() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> c(512);
  for (float& v : c) v = u(rng);
  return c;
}

void BM_Prob(benchmark::State& state) {
  tavry::dictation::onnxdict::Runtime rt;
  rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  auto vad = tavry::dictation::LoadVAD(rt, TAVRY_SILERO_VAD);
  if (!vad.ok()) return state.SkipWithError(vad.error().Text().c_str());
  std::vector<float> chunk = Chunk();
  for (auto _ : state) benchmark::DoNotOptimize(*vad->Prob(chunk));
}
BENCHMARK(BM_Prob);

// Stops the benchmark on a failed ONNX Runtime call.
bool Ok(const OrtApi& api, OrtStatus* status, benchmark::State& state) {
  if (status == nullptr) return true;
  state.SkipWithError(api.GetErrorMessage(status));
  api.ReleaseStatus(status);
  return false;
}

void BM_RawRun(benchmark::State& state) {
  auto s = tavry::ortsession::Session::Open(TAVRY_SILERO_VAD, TAVRY_ONNXRUNTIME_LIB, 1, nullptr,
                                            false, false);
  if (!s.ok()) return state.SkipWithError(s.error().Text().c_str());
  const OrtApi& api =
      *tavry::ortsession::internal::LoadedApi();  // the baseline calls ONNX Runtime itself
  OrtMemoryInfo* mem = nullptr;
  if (!Ok(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem), state)) return;
  std::vector<float> samples(576), st(256);
  std::vector<float> chunk = Chunk();
  std::copy(chunk.begin(), chunk.end(), samples.begin() + 64);
  int64_t in_shape[] = {1, 576}, st_shape[] = {2, 1, 128};
  for (auto _ : state) {
    OrtValue* in[2] = {};
    bool made =
        Ok(api,
           api.CreateTensorWithDataAsOrtValue(mem, samples.data(), samples.size() * 4, in_shape, 2,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in[0]),
           state) &&
        Ok(api,
           api.CreateTensorWithDataAsOrtValue(mem, st.data(), st.size() * 4, st_shape, 3,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in[1]),
           state);
    if (!made) break;
    OrtValue* out[2] = {};
    const OrtValue* cin[2] = {in[0], in[1]};
    benchmark::DoNotOptimize((*s)->Run(cin, out).ok());
    for (OrtValue* v : in) api.ReleaseValue(v);
    for (OrtValue* v : out) api.ReleaseValue(v);
  }
  api.ReleaseMemoryInfo(mem);
}
BENCHMARK(BM_RawRun);

#endif

#ifdef TAVRY_TONE_TRANSDUCER

namespace dict = tavry::dictation;

const std::string kToneDir = TAVRY_TONE_TRANSDUCER;

// A session that hands every run on and keeps its inputs, so the same runs can be made again.
class Recording : public dict::Session {
 public:
  Recording(std::unique_ptr<dict::Session> s, std::vector<std::vector<dict::Tensor>>* log)
      : s_(std::move(s)), log_(log) {}
  tavry::base::Result<void> Close() override { return s_->Close(); }
  std::vector<std::vector<int64_t>> Inputs() const override { return s_->Inputs(); }
  std::map<std::string, std::string> Metadata() const override { return s_->Metadata(); }
  std::vector<std::vector<int64_t>> Outputs() const override { return s_->Outputs(); }
  tavry::base::Result<std::vector<dict::Tensor>> Run(
      const std::vector<dict::Tensor>& inputs) override {
    if (log_) log_->push_back(inputs);
    return s_->Run(inputs);
  }
  dict::Session& inner() { return *s_; }
  void Stop() { log_ = nullptr; }

 private:
  std::unique_ptr<dict::Session> s_;
  std::vector<std::vector<dict::Tensor>>* log_;
};

// Opens real sessions and records each one's runs in the order they were opened.
class RecordingRuntime : public dict::Runtime {
 public:
  dict::onnxdict::Runtime rt;
  std::vector<std::vector<std::vector<dict::Tensor>>> logs{3};
  std::vector<Recording*> opened;

  tavry::base::Result<std::unique_ptr<dict::Session>> Open(
      const std::string& path, int threads,
      const std::optional<dict::Signature>& signature) override {
    TAVRY_ASSIGN_OR_RETURN(auto s, rt.Open(path, threads, signature));
    auto r = std::make_unique<Recording>(std::move(s), &logs.at(opened.size()));
    opened.push_back(r.get());
    return std::unique_ptr<dict::Session>(std::move(r));
  }
};

// 10 s: sixteen tones of 0.4 s over the eight bands, 0.2 s apart, under faint noise.
std::vector<float> TenSeconds() {
  std::ifstream in(kToneDir + "/tones.txt");
  std::vector<double> hz;
  for (double f; in >> f;) hz.push_back(f);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  std::vector<float> s(160000);
  for (size_t i = 0; i < s.size(); ++i) {
    size_t slot = i / 9600, at = i % 9600;  // 0.6 s a tone
    double f = hz.empty() ? 440 : hz[slot % hz.size()];
    float tone = at >= 3200 ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * f *
                                                                 static_cast<double>(i) / 16000))
                            : 0;
    s[i] = tone + noise(rng);
  }
  return s;
}

tavry::base::Result<dict::Transducer> LoadTones(RecordingRuntime& rt) {
  rt.rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  std::ifstream in(kToneDir + "/tokens.txt");
  TAVRY_ASSIGN_OR_RETURN(dict::Tokens tokens, dict::LoadTokens(in));
  return dict::LoadTransducer(rt, 1, std::move(tokens), kToneDir + "/encoder.ort",
                              kToneDir + "/decoder.ort", kToneDir + "/joiner.ort");
}

void BM_TranscribeTones10s(benchmark::State& state) {
  RecordingRuntime rt;
  auto tr = LoadTones(rt);
  if (!tr.ok()) return state.SkipWithError(tr.error().Text().c_str());
  for (Recording* r : rt.opened) r->Stop();
  std::vector<float> audio = TenSeconds();
  size_t tokens = 0;
  for (auto _ : state) tokens = tr->Transcribe(audio)->tokens.size();
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_TranscribeTones10s);

// The runs one Transcribe made, made again on the same sessions in the same order.
void BM_ToneSessionsAlone(benchmark::State& state) {
  RecordingRuntime rt;
  auto tr = LoadTones(rt);
  if (!tr.ok()) return state.SkipWithError(tr.error().Text().c_str());
  if (!tr->Transcribe(TenSeconds()).ok()) return state.SkipWithError("transcribe failed");
  for (Recording* r : rt.opened) r->Stop();
  const auto& enc = rt.logs[0];
  const auto& dec = rt.logs[1];
  const auto& join = rt.logs[2];
  state.counters["runs"] = static_cast<double>(enc.size() + dec.size() + join.size());
  for (auto _ : state) {
    for (const auto& in : enc) benchmark::DoNotOptimize(rt.opened[0]->inner().Run(in).ok());
    // The decoder's runs come one after each emitted token: interleave as Transcribe did.
    size_t d = 0;
    if (d < dec.size()) benchmark::DoNotOptimize(rt.opened[1]->inner().Run(dec[d++]).ok());
    for (const auto& in : join) {
      benchmark::DoNotOptimize(rt.opened[2]->inner().Run(in).ok());
    }
    for (; d < dec.size(); ++d) benchmark::DoNotOptimize(rt.opened[1]->inner().Run(dec[d]).ok());
  }
}
BENCHMARK(BM_ToneSessionsAlone);

#endif

}  // namespace

BENCHMARK_MAIN();
