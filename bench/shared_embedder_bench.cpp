// The shared embedder's memory: the resident size after the last Release (the model closed and
// its memory handed back) against the resident size before the first Acquire, in the same run.
// The model is the six-layer test model (tools/testmodels, about the arithmetic of a small
// sentence encoder) opened with the shell's settings: one thread, prepacked weights, no arena.
// Counters: rss_before_mb, rss_loaded_mb, rss_after_mb and growth_mb (after - before; at most 10).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "embed/onnxembed/embedder.h"
#include "tavry/host/shared_embedder.h"

namespace {

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double Mb(int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

tavry::ModelLoaders LayersLoaders(const std::string& vocab) {
  tavry::ModelLoaders l;
  l.new_embedder = [vocab](const tavry::base::Context&)
      -> tavry::base::Result<tavry::Loaded<tavry::embed::Embedder>> {
    tavry::embed::onnxembed::Config c;
    c.library_path = TAVRY_ONNXRUNTIME_LIB;
    c.model_path = std::string(TAVRY_TEST_MODELS) + "/layers.ort";
    c.tokenizer_path = vocab;
    c.prepack = true;
    c.arena = false;
    c.threads = 1;
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<tavry::embed::onnxembed::Embedder> e,
                           tavry::embed::onnxembed::Embedder::New(c));
    std::shared_ptr<tavry::embed::onnxembed::Embedder> shared = std::move(e);
    return tavry::Loaded<tavry::embed::Embedder>{shared, [shared] { (void)shared->Close(); }};
  };
  l.release_memory = [] { (void)malloc_trim(0); };
  return l;
}

// Acquire, one 16-text batch, Release: what a vault's index loop does with the model.
void UseOnce(tavry::SharedEmbedder& shared, int64_t* loaded) {
  auto e = shared.Acquire({});
  if (!e.ok()) std::abort();
  const std::vector<std::string> texts(16, "a b c a b c a b");
  if (!(*e)->Embed(texts).ok()) std::abort();
  *loaded = ResidentBytes();
  shared.Release();
}

void BM_ResidentAfterLastRelease(benchmark::State& state) {
  const std::string vocab = "/tmp/shared-embedder-bench-" + std::to_string(getpid()) + ".txt";
  std::ofstream(vocab) << "[PAD]\n[UNK]\n[CLS]\n[SEP]\na\nb\nc\n";
  tavry::SharedEmbedder shared(LayersLoaders(vocab));
  int64_t before = 0, loaded = 0, after = 0;
  for (auto _ : state) {
    (void)malloc_trim(0);
    before = ResidentBytes();
    UseOnce(shared, &loaded);
    after = ResidentBytes();
  }
  unlink(vocab.c_str());
  state.counters["rss_before_mb"] = Mb(before);
  state.counters["rss_loaded_mb"] = Mb(loaded);
  state.counters["rss_after_mb"] = Mb(after);
  state.counters["growth_mb"] = Mb(after - before);
}
// One iteration: the first Acquire of the process is the one measured.
BENCHMARK(BM_ResidentAfterLastRelease)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
