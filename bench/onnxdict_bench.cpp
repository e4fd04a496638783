// Prob of one chunk on the real Silero model against ONNX Runtime's raw Run of the same tensors.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dictation/onnxdict/runtime.h"
#include "dictation/vad.h"
#include "ortsession/ortsession.h"

namespace {

#ifdef TAVRY_SILERO_VAD

// Times one chunk through the loaded detector and through a bare session run, when the build names
// a Silero model; otherwise only the main function remains. Chunk returns the same 512 samples
// between -0.3 and 0.3 on each call, since its seed is fixed, so both benchmarks work on equal
// input.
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
  // A null status means success. The error text belongs to the status, so it has to be handed on
  // before the release.
  if (status == nullptr) return true;
  state.SkipWithError(api.GetErrorMessage(status));
  api.ReleaseStatus(status);
  return false;
}

void BM_RawRun(benchmark::State& state) {
  auto s = tavry::ortsession::Session::Open(TAVRY_SILERO_VAD, TAVRY_ONNXRUNTIME_LIB, 1, nullptr,
                                            false, false);
  if (!s.ok()) return state.SkipWithError(s.error().Text().c_str());
  const OrtApi& api = tavry::ortsession::Session::Api();
  OrtMemoryInfo* mem = nullptr;
  if (!Ok(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem), state)) return;
  // The chunk fills places 64 to 575, and the first 64 stay zero. The 256 floats of st match its
  // shape, 2 × 1 × 128. The tensors below wrap these vectors without copying, so both must outlive
  // every Run; the sizes passed are in bytes, 2,304 and 1,024.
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
    // SkipWithError doesn't leave the loop by itself. Breaking rather than returning still reaches
    // the release of mem.
    if (!made) break;
    // Null entries leave it to the run to supply the outputs, which are released in each round.
    // Nothing is copied back into st, so every run starts from the same zeros.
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

}  // namespace

BENCHMARK_MAIN();
