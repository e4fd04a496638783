// The vault's link side over a generated vault of 10,000 notes with 5 links each: building the link
// index, one note's backlinks, and the note graph, each beside a baseline measured in the same run
// (reading every note file; reading the backlink sources' files; filling a plain hash map with the
// same edges). The index's memory is reported against the notes' text. The index and its floor
// are measured again over a vault of 10,000 real notes (real_notes.h).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "graph/graph.h"
#include "real_notes.h"
#include "vault/internal/link_index.h"
#include "vault/vault.h"
#include "vault_corpus.h"

namespace {

using tavry::vault::Vault;

constexpr int kNotes = 10000;
constexpr int kLinks = 5;

struct Corpus {
  std::string root;
  size_t text_bytes = 0;
  std::shared_ptr<Vault> vault;

  // A generated vault, or with `real` one of real notes.
  explicit Corpus(bool real) {
    char tmpl[] = "/tmp/vault_benchXXXXXX";
    root = mkdtemp(tmpl);
    if (real) {
      for (const auto& note : tavry::bench::RealNotes(kNotes)) {
        if (!tavry::atomicfile::WriteFile(root + "/" + note.path, note.text, 0644).ok()) {
          std::abort();
        }
        text_bytes += note.text.size();
      }
    } else {
      text_bytes = tavry::bench::GenerateVault(root, kNotes, kLinks);
    }
    vault = Vault::Open(root).value();
  }
  ~Corpus() { std::filesystem::remove_all(root); }
};

Corpus& TheCorpus(bool real = false) {
  if (real) {
    static Corpus of_real(true);
    return of_real;
  }
  static Corpus generated(false);
  return generated;
}

void BM_ReadAllNotes_Baseline(benchmark::State& state, bool real) {
  Corpus& c = TheCorpus(real);
  for (auto _ : state) {
    size_t bytes = 0;
    c.vault->WalkNotes([&](const std::string& rel, const tavry::vault::FileInfo&) {
      bytes += tavry::base::ReadFile(c.root + "/" + rel)->size();
    });
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK_CAPTURE(BM_ReadAllNotes_Baseline, generated, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAllNotes_Baseline, real, true)->Unit(benchmark::kMillisecond);

void BM_BuildLinkIndex(benchmark::State& state, bool real) {
  Corpus& c = TheCorpus(real);
  size_t index_bytes = 0;
  for (auto _ : state) {
    c.vault->links().InvalidateLinks();
    size_t before = mallinfo2().uordblks;
    tavry::base::MutexLock lock(c.vault->IndexMutex());
    benchmark::DoNotOptimize(&c.vault->IndexLocked());
    index_bytes = mallinfo2().uordblks - before;
  }
  state.counters["index_MB"] = static_cast<double>(index_bytes) / 1e6;
  state.counters["text_MB"] = static_cast<double>(c.text_bytes) / 1e6;
  state.counters["index_per_text"] =
      static_cast<double>(index_bytes) / static_cast<double>(c.text_bytes);
}
BENCHMARK_CAPTURE(BM_BuildLinkIndex, generated, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildLinkIndex, real, true)->Unit(benchmark::kMillisecond);

// The note with the most backlinks' sources, read one by one: what Backlinks must at least do.
void BM_ReadBacklinkSources_Baseline(benchmark::State& state) {
  Corpus& c = TheCorpus();
  auto sources = c.vault->links().Backlinks(tavry::bench::CorpusNotePath(7));
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& s : sources) bytes += tavry::base::ReadFile(c.root + "/" + s.rel_path)->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["sources"] = static_cast<double>(sources.size());
}
BENCHMARK(BM_ReadBacklinkSources_Baseline)->Unit(benchmark::kMicrosecond);

void BM_Backlinks(benchmark::State& state) {
  Corpus& c = TheCorpus();
  c.vault->links().WarmLinks();
  std::string target = tavry::bench::CorpusNotePath(7);
  for (auto _ : state) benchmark::DoNotOptimize(c.vault->links().Backlinks(target));
}
BENCHMARK(BM_Backlinks)->Unit(benchmark::kMicrosecond);

tavry::graph::NoteID ID(int i) {
  tavry::graph::NoteID id{};
  for (int b = 0; b < 4; b++) id[static_cast<size_t>(b)] = static_cast<uint8_t>(i >> (8 * (3 - b)));
  return id;
}

void BM_EdgesIntoHashMap_Baseline(benchmark::State& state) {
  std::mt19937 rng(42);
  for (auto _ : state) {
    std::unordered_map<tavry::graph::NoteID, std::vector<tavry::graph::NoteID>,
                       tavry::graph::NoteIDHash>
        out;
    for (int i = 0; i < kNotes; i++) {
      for (int l = 0; l < kLinks; l++) out[ID(i)].push_back(ID(static_cast<int>(rng() % kNotes)));
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EdgesIntoHashMap_Baseline)->Unit(benchmark::kMillisecond);

void BM_BuildNoteGraph(benchmark::State& state) {
  std::mt19937 rng(42);
  for (auto _ : state) {
    tavry::graph::Builder b;
    for (int i = 0; i < kNotes; i++) {
      b.AddNode(tavry::graph::Node{ID(i), tavry::bench::CorpusNotePath(i), "", false, false});
      for (int l = 0; l < kLinks; l++) b.Link(ID(i), ID(static_cast<int>(rng() % kNotes)));
      b.Tag(ID(i), "topic" + std::to_string(i % 50));
    }
    benchmark::DoNotOptimize(std::move(b).Build());
  }
}
BENCHMARK(BM_BuildNoteGraph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
