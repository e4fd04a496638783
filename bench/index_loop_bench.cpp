// The index loop and its shared embedder, on the six-layer test model (tools/testmodels, about the
// arithmetic of a small sentence encoder) opened with the shell's settings: one thread,
// prepacked weights, no arena.
// - BM_ResidentAfterLastRelease: the resident size after the last Release (the model closed and
//   its memory handed back) against the resident size before the first Acquire, in the same
//   run. Counters rss_before_mb, rss_loaded_mb, rss_after_mb and growth_mb (at most 10), and
//   second_growth_mb of a second load and release, once the runtime library is in.
// - BM_BehindCpuShare: a vault that stays behind, its passes embedding 16-text batches until
//   their deadline, run by the loop on the real clock for three passes; counter cpu_share is the
//   process's processor time over the wall time (at most 0.55).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "embed/onnxembed/embedder.h"
#include "tavry/host/index_loop.h"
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
  // The static model and the re-ranker: no host in a benchmark.
  l.ensure = [](const tavry::base::Context&, const tavry::modelfetch::Spec&) {
    return tavry::base::Result<tavry::modelfetch::Installed>(tavry::modelfetch::ErrNoHost);
  };
  return l;
}

// The vocabulary file of the test model, removed with the object.
struct Vocab {
  std::string path = "/tmp/index-loop-bench-" + std::to_string(getpid()) + ".txt";
  Vocab() { std::ofstream(path) << "[PAD]\n[UNK]\n[CLS]\n[SEP]\na\nb\nc\n"; }
  ~Vocab() { unlink(path.c_str()); }
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
  Vocab vocab;
  tavry::SharedEmbedder shared(LayersLoaders(vocab.path));
  int64_t before = 0, loaded = 0, after = 0, again = 0;
  for (auto _ : state) {
    (void)malloc_trim(0);
    before = ResidentBytes();
    UseOnce(shared, &loaded);
    after = ResidentBytes();
    // A second load and release: what stays of the runtime library once loaded is not in it.
    int64_t reloaded = 0;
    UseOnce(shared, &reloaded);
    again = ResidentBytes();
  }
  state.counters["rss_before_mb"] = Mb(before);
  state.counters["rss_loaded_mb"] = Mb(loaded);
  state.counters["rss_after_mb"] = Mb(after);
  state.counters["growth_mb"] = Mb(after - before);
  state.counters["second_growth_mb"] = Mb(again - after);
}
// One iteration: the first Acquire of the process is the one measured.
BENCHMARK(BM_ResidentAfterLastRelease)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's processor time and the wall time as a pass began.
struct Mark {
  double cpu;
  std::chrono::steady_clock::time_point wall;
};

// Passes that embed batches until their deadline and never finish.
class BusyPasses final : public tavry::IndexPasses {
 public:
  BusyPasses(std::shared_ptr<tavry::embed::Embedder> e, std::function<void()> began)
      : e_(std::move(e)), began_(std::move(began)) {}
  void SetStatic(std::shared_ptr<tavry::embed::StaticEmbedder>) override {}
  void SetStandDown(std::function<bool()>) override {}
  tavry::base::Result<tavry::embed::PassStats> Pass(
      std::stop_token stop, tavry::embed::PassClock::time_point deadline) override {
    began_();
    const std::vector<std::string> texts(16, "a b c a b c a b");
    while (!stop.stop_requested() && tavry::embed::PassClock::now() < deadline) {
      if (!e_->Embed(texts).ok()) std::abort();
    }
    return tavry::embed::PassStats{.indexed = 0, .total = 1};
  }

 private:
  std::shared_ptr<tavry::embed::Embedder> e_;
  std::function<void()> began_;
};

class BehindVault final : public tavry::IndexVault {
 public:
  bool Current() override { return true; }
  bool SyncWanted() override { return false; }
  bool SearchWanted() override { return false; }
  uint64_t ChangeGen() override { return 1; }
  void SetEmbedder(std::shared_ptr<tavry::embed::Embedder>) override {}
  void SetStatic(std::shared_ptr<tavry::embed::StaticEmbedder>) override {}
  void SetReranker(std::shared_ptr<tavry::embed::Reranker>) override {}
  std::unique_ptr<tavry::IndexPasses> NewIndexer(
      std::shared_ptr<tavry::embed::Embedder> e) override {
    return std::make_unique<BusyPasses>(std::move(e), [this] {
      std::lock_guard lock(mu);
      marks.push_back({ProcessCpuSeconds(), std::chrono::steady_clock::now()});
      began.notify_all();
    });
  }
  void Progress(const tavry::embed::PassStats&) override {}

  std::mutex mu;
  std::condition_variable began;
  std::vector<Mark> marks;  // guarded by mu
};

// Measured from the start of the first pass to the start of the third: two whole rounds of a
// pass and its pause, without the model's load before them.
void BM_BehindCpuShare(benchmark::State& state) {
  Vocab vocab;
  tavry::SharedEmbedder shared(LayersLoaders(vocab.path));
  double share = 0;
  for (auto _ : state) {
    BehindVault vault;
    tavry::IndexLoopParts parts{vault, shared, tavry::SystemWaitClock()};
    std::jthread loop([&](std::stop_token stop) {
      tavry::RunIndexLoop(stop, parts, tavry::SearchPlan{.embedder = true, .reranker = false});
    });
    std::unique_lock lock(vault.mu);
    vault.began.wait(lock, [&] { return vault.marks.size() >= 3; });
    const Mark& first = vault.marks[0];
    const Mark& third = vault.marks[2];
    share =
        (third.cpu - first.cpu) / std::chrono::duration<double>(third.wall - first.wall).count();
    lock.unlock();
    loop.request_stop();
  }
  state.counters["cpu_share"] = share;
}
BENCHMARK(BM_BehindCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
