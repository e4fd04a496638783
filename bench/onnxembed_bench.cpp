// The ONNX side beside its baselines, in the same run, on the test models the build makes
// (tools/testmodels):
// - Embed of 16 texts through the embedder against ONNX Runtime's raw Run of the same tensors on
//   the same session (the Gather embedder: the model costs next to nothing, so this is the
//   wrapper's own cost: tokenizing, arrays, pooling);
// - opening the 100 MB table model mapped (Session::Open) against reading it into the heap and
//   making the session from that copy; counter rss_mb is the resident growth of one open.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "embed/onnxembed/embedder.h"
#include "ortsession/internal/runtime.h"
#include "ortsession/ortsession.h"

namespace {

const std::string kLib = TAVRY_ONNXRUNTIME_LIB;
std::string Model(const char* name) { return std::string(TAVRY_TEST_MODELS) + "/" + name; }

// Stops the benchmark on a failed ONNX Runtime call: its figures would mean nothing.
void Must(OrtStatus* status) {
  if (status != nullptr) std::abort();
}

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 16; ++i) texts.push_back(i % 2 ? "a b c a b" : "c b a");
  return texts;
}

tavry::embed::onnxembed::Embedder& TheEmbedder() {
  static auto* e = [] {
    std::string vocab = "/tmp/onnxembed-bench-vocab.txt";
    std::ofstream(vocab) << "[PAD]\n[UNK]\n[CLS]\n[SEP]\na\nb\nc\n";
    tavry::embed::onnxembed::Config c;
    c.library_path = kLib;
    c.model_path = Model("embedder.ort");
    c.tokenizer_path = vocab;
    auto made = tavry::embed::onnxembed::Embedder::New(c);
    unlink(vocab.c_str());
    if (!made.ok()) std::abort();
    return std::move(made).value().release();
  }();
  return *e;
}

void BM_Embed16(benchmark::State& state) {
  auto& e = TheEmbedder();
  std::vector<std::string> texts = Texts();
  for (auto _ : state) benchmark::DoNotOptimize(e.Embed(texts));
}
BENCHMARK(BM_Embed16);

void BM_Embed16_Baseline_RawRun(benchmark::State& state) {
  TheEmbedder();  // loads the runtime
  auto s = tavry::ortsession::Session::Open(Model("embedder.ort"), kLib, 1, nullptr, true, false);
  if (!s.ok()) std::abort();
  const OrtApi& api =
      *tavry::ortsession::internal::LoadedApi();  // the baseline calls ONNX Runtime itself
  OrtMemoryInfo* mem = nullptr;
  Must(api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem));
  size_t batch = 16, seq = 7;
  std::vector<int64_t> ids(batch * seq, 4), mask(batch * seq, 1), types(batch * seq, 0);
  std::vector<int64_t> shape = {static_cast<int64_t>(batch), static_cast<int64_t>(seq)};
  std::vector<float> hidden(batch * seq * 4);
  std::vector<int64_t> out_shape = {shape[0], shape[1], 4};
  for (auto _ : state) {
    OrtValue* in[3] = {};
    std::vector<int64_t>* data[3] = {&ids, &mask, &types};
    for (int i = 0; i < 3; ++i) {
      Must(api.CreateTensorWithDataAsOrtValue(mem, data[i]->data(), data[i]->size() * 8,
                                              shape.data(), 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64,
                                              &in[i]));
    }
    OrtValue* out = nullptr;
    Must(api.CreateTensorWithDataAsOrtValue(mem, hidden.data(), hidden.size() * 4, out_shape.data(),
                                            3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &out));
    const OrtValue* inputs[3] = {in[0], in[1], in[2]};
    OrtValue* outputs[1] = {out};
    benchmark::DoNotOptimize((*s)->Run(inputs, outputs));
    for (OrtValue* v : in) api.ReleaseValue(v);
    api.ReleaseValue(out);
  }
  api.ReleaseMemoryInfo(mem);
}
BENCHMARK(BM_Embed16_Baseline_RawRun);

void BM_OpenTable(benchmark::State& state) {
  TheEmbedder();
  int64_t grown = 0;
  for (auto _ : state) {
    int64_t before = ResidentBytes();
    auto s = tavry::ortsession::Session::Open(Model("table.ort"), kLib, 1, nullptr, true, false);
    grown = ResidentBytes() - before;
    if (!s.ok()) std::abort();
    (void)(*s)->Close();
  }
  state.counters["rss_mb"] = static_cast<double>(grown) / (1 << 20);
}
BENCHMARK(BM_OpenTable)->Unit(benchmark::kMillisecond);

void BM_OpenTable_Baseline_HeapCopy(benchmark::State& state) {
  TheEmbedder();
  auto rt = tavry::ortsession::internal::Load(kLib).value();
  const OrtApi& api = *rt.api;
  int64_t grown = 0;
  for (auto _ : state) {
    int64_t before = ResidentBytes();
    std::ifstream in(Model("table.ort"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    OrtSessionOptions* opts = nullptr;
    Must(api.CreateSessionOptions(&opts));
    OrtSession* s = nullptr;
    Must(api.CreateSessionFromArray(rt.env, bytes.data(), bytes.size(), opts, &s));
    grown = ResidentBytes() - before;
    api.ReleaseSession(s);
    api.ReleaseSessionOptions(opts);
  }
  state.counters["rss_mb"] = static_cast<double>(grown) / (1 << 20);
}
BENCHMARK(BM_OpenTable_Baseline_HeapCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
