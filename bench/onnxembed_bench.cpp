// The ONNX side beside its baselines, in the same run, on the test models the build makes
// (tools/testmodels):
// - Embed of 16 texts through the embedder against ONNX Runtime's raw Run of the same tensors on
//   a session of the same model: on the Gather embedder ("near_free": the model costs next to
//   nothing, so the difference is the wrapper's own cost: tokenizing, arrays, pooling) and on
//   the six-layer model ("layers": about the arithmetic of a small sentence encoder);
// - Score of one query against 16 passages through the re-ranker (the test re-ranker, as near
//   free) against the raw Run of one pair's four tensors, per pair;
// - opening the 100 MB table model mapped (Session::Open) against reading it into the heap and
//   making the session from that copy; counter rss_mb is the resident growth of one open.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "embed/onnxembed/embedder.h"
#include "embed/onnxembed/reranker.h"
#include "embed/unigram.h"
#include "embed/wordpiece.h"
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

constexpr char kVocab[] = "[PAD]\n[UNK]\n[CLS]\n[SEP]\na\nb\nc\n";

tavry::embed::onnxembed::Embedder& TheEmbedder(const char* model = "embedder.ort") {
  static std::map<std::string, tavry::embed::onnxembed::Embedder*> made_for;
  auto*& e = made_for[model];
  if (e != nullptr) return *e;
  e = [&] {
    std::string vocab = "/tmp/onnxembed-bench-vocab-" + std::to_string(getpid()) + ".txt";
    std::ofstream(vocab) << kVocab;
    tavry::embed::onnxembed::Config c;
    c.library_path = kLib;
    c.model_path = Model(model);
    c.tokenizer_path = vocab;
    auto made = tavry::embed::onnxembed::Embedder::New(c);
    unlink(vocab.c_str());
    if (!made.ok()) std::abort();
    return std::move(made).value().release();
  }();
  return *e;
}

void BM_Embed16(benchmark::State& state, const char* model, int) {
  auto& e = TheEmbedder(model);
  std::vector<std::string> texts = Texts();
  for (auto _ : state) benchmark::DoNotOptimize(e.Embed(texts));
}
BENCHMARK_CAPTURE(BM_Embed16, near_free, "embedder.ort", 4);
BENCHMARK_CAPTURE(BM_Embed16, layers, "layers.ort", 384)->Unit(benchmark::kMicrosecond);

// The tokenizer's share of BM_Embed16: the same 16 texts encoded with the same vocabulary.
void BM_Embed16_Part_Tokenize(benchmark::State& state) {
  std::istringstream in(kVocab);
  auto tok = tavry::embed::NewTokenizer(tavry::embed::LoadVocab(in).value(), 256).value();
  std::vector<std::string> texts = Texts();
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(tok.Encode(t));
  }
}
BENCHMARK(BM_Embed16_Part_Tokenize);

void BM_Embed16_Baseline_RawRun(benchmark::State& state, const char* model, int dims) {
  TheEmbedder();  // loads the runtime
  auto s = tavry::ortsession::Session::Open(Model(model), kLib, 1, nullptr, true, false);
  if (!s.ok()) std::abort();
  const OrtApi& api =
      *tavry::ortsession::internal::LoadedApi();  // the baseline calls ONNX Runtime itself
  OrtMemoryInfo* mem = nullptr;
  Must(api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem));
  size_t batch = 16, seq = 7;
  std::vector<int64_t> ids(batch * seq, 4), mask(batch * seq, 1), types(batch * seq, 0);
  std::vector<int64_t> shape = {static_cast<int64_t>(batch), static_cast<int64_t>(seq)};
  std::vector<float> hidden(batch * seq * static_cast<size_t>(dims));
  std::vector<int64_t> out_shape = {shape[0], shape[1], dims};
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
BENCHMARK_CAPTURE(BM_Embed16_Baseline_RawRun, near_free, "embedder.ort", 4);
BENCHMARK_CAPTURE(BM_Embed16_Baseline_RawRun, layers, "layers.ort", 384)
    ->Unit(benchmark::kMicrosecond);

// A Unigram vocabulary and a head of width 2 (the test re-ranker's), in files of this process.
struct RerankFiles {
  std::string tokenizer = "/tmp/onnxembed-bench-tok-" + std::to_string(getpid()) + ".json";
  std::string head = "/tmp/onnxembed-bench-head-" + std::to_string(getpid()) + ".bin";
  RerankFiles() {
    std::ofstream(tokenizer)
        << R"({"added_tokens":[{"id":0,"content":"<s>"},{"id":2,"content":"</s>"}],)"
        << R"("model":{"type":"Unigram","unk_id":3,"vocab":[["<s>",0],["<pad>",0],["</s>",0],)"
        << R"(["<unk>",0],["\u2581",-1],["a",-1],["b",-1.5],["c",-2],["\u2581a",-1.2]]}})";
    std::string h = "TAVRYRH1";
    h.append("\x02\x00\x00\x00", 4);
    for (float v : {0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
      h.append(reinterpret_cast<const char*>(&v), 4);
    }
    std::ofstream(head, std::ios::binary) << h;
  }
  ~RerankFiles() {
    unlink(tokenizer.c_str());
    unlink(head.c_str());
  }
};

std::vector<std::string> Passages() {
  std::vector<std::string> p;
  for (int i = 0; i < 16; ++i) p.push_back(i % 2 ? "a b c a b" : "c b a");
  return p;
}

void BM_RerankScore16(benchmark::State& state) {
  RerankFiles files;
  auto r = tavry::embed::onnxembed::Reranker::New(kLib, Model("reranker.ort"), files.tokenizer,
                                                  files.head, "bench", 0, 1, true);
  if (!r.ok()) return state.SkipWithError(r.error().Text().c_str());
  std::vector<std::string> passages = Passages();
  for (auto _ : state) benchmark::DoNotOptimize((*r)->Score("a b", passages));
  state.SetItemsProcessed(state.iterations() * 16);  // items/s: pairs scored
}
BENCHMARK(BM_RerankScore16);

// The tokenizer's share of BM_RerankScore16: the same 16 pairs encoded.
void BM_RerankScore16_Part_Tokenize(benchmark::State& state) {
  RerankFiles files;
  std::ifstream in(files.tokenizer);
  auto tok = tavry::embed::LoadXLMR(in, 256).value();
  std::vector<std::string> passages = Passages();
  for (auto _ : state) {
    for (const std::string& p : passages) benchmark::DoNotOptimize(tok.EncodePair("a b", p));
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_RerankScore16_Part_Tokenize);

// One pair's four tensors of its length (about what "a b" and a passage make), made and run 16
// times: what ONNX Runtime itself costs for the same work.
void BM_RerankScore16_Baseline_RawRun(benchmark::State& state) {
  TheEmbedder();  // loads the runtime
  tavry::ortsession::Signature sig{
      {"input_ids", "attention_mask", "token_type_ids", "position_ids"}, {"last_hidden_state"}};
  auto s = tavry::ortsession::Session::Open(Model("reranker.ort"), kLib, 1, &sig, true, false);
  if (!s.ok()) return state.SkipWithError(s.error().Text().c_str());
  const OrtApi& api = *tavry::ortsession::internal::LoadedApi();  // the baseline calls ONNX Runtime
  OrtMemoryInfo* mem = nullptr;
  Must(api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem));
  size_t seq = 10;
  std::vector<int64_t> ids(seq, 5), mask(seq, 1), types(seq, 0), pos(seq, 2);
  std::vector<int64_t> shape = {1, static_cast<int64_t>(seq)};
  std::vector<float> hidden(seq * 2);
  std::vector<int64_t> out_shape = {1, shape[1], 2};
  for (auto _ : state) {
    for (int pair = 0; pair < 16; ++pair) {
      OrtValue* in[4] = {};
      std::vector<int64_t>* data[4] = {&ids, &mask, &types, &pos};
      for (int i = 0; i < 4; ++i) {
        Must(api.CreateTensorWithDataAsOrtValue(mem, data[i]->data(), data[i]->size() * 8,
                                                shape.data(), 2,
                                                ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &in[i]));
      }
      OrtValue* out = nullptr;
      Must(api.CreateTensorWithDataAsOrtValue(mem, hidden.data(), hidden.size() * 4,
                                              out_shape.data(), 3,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &out));
      const OrtValue* inputs[4] = {in[0], in[1], in[2], in[3]};
      OrtValue* outputs[1] = {out};
      benchmark::DoNotOptimize((*s)->Run(inputs, outputs));
      for (OrtValue* v : in) api.ReleaseValue(v);
      api.ReleaseValue(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * 16);
  api.ReleaseMemoryInfo(mem);
}
BENCHMARK(BM_RerankScore16_Baseline_RawRun);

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
