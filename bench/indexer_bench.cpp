// The note indexer beside its baselines, in the same run:
// - a Pass over 10,000 current notes against a loop doing one map lookup per Ref;
// - static-only indexing of 1,000 notes against Split of the same bodies alone;
// - re-indexing a 40-chunk note after a one-paragraph edit against indexing it fresh, with an
//   embedder whose cost per text stands in for a model's (a 384 × 64 multiply-add loop);
// - a pass behind on 200 notes standing down once a search is marked (what NoteSearching does to
//   the index loop's stand-down test), from the mark to the pass's return, against one 16-text
//   batch of the same embedder (at most 1.2x).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "embed/indexer/indexer.h"
#include "notechunk/notechunk.h"

namespace {

using namespace tavry;
using embed::ChunkHash;
using embed::NoteVectors;
using embed::Ref;

std::string IdOf(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

ChunkHash HashOf(int n) {
  ChunkHash h{};
  h[0] = uint8_t(n);
  h[1] = uint8_t(n >> 8);
  return h;
}

std::string Paragraph(int n) {
  std::string p;
  for (int w = 0; w < 60; ++w) p += "word" + std::to_string((n * 7 + w) % 997) + " ";
  return p + "\n\n";
}

class MemSource : public embed::Source {
 public:
  std::optional<std::vector<Ref>> Refs() override { return refs; }
  std::optional<std::string> Body(const std::string& id) override { return bodies.at(id); }
  std::vector<Ref> refs;
  std::map<std::string, std::string> bodies;
};

class MemStore : public embed::Store {
 public:
  std::optional<NoteVectors> Load(const std::string& id) override {
    auto it = records.find(id);
    if (it == records.end()) return std::nullopt;
    return it->second;
  }
  base::Result<void> Save(const std::string& id, const NoteVectors& r) override {
    records[id] = r;
    return base::Ok();
  }
  base::Result<void> Delete(const std::string& id) override {
    records.erase(id);
    return base::Ok();
  }
  std::vector<std::string> IDs() override {
    std::vector<std::string> ids;
    ids.reserve(records.size());
    for (const auto& [id, r] : records) ids.push_back(id);
    return ids;
  }
  absl::flat_hash_map<std::string, NoteVectors> records;
};

// 384 values per text, from a fixed amount of arithmetic.
class CostlyEmbedder : public embed::Embedder {
 public:
  int Dims() const override { return 384; }
  std::string ModelID() const override { return "bench-e5"; }
  embed::Prefixes GetPrefixes() const override { return {"query: ", "passage: "}; }
  base::Result<std::vector<std::vector<float>>> Embed(
      const std::vector<std::string>& texts) override {
    std::vector<std::vector<float>> out;
    for (const std::string& t : texts) {
      std::vector<float> v(384);
      float seed = float(t.size() % 97) + 1;
      for (size_t i = 0; i < v.size(); ++i) {
        float acc = 0;
        for (int k = 0; k < 64; ++k) acc += std::sin(seed * float(i + k)) * 0.5f;
        v[i] = acc;
      }
      out.push_back(std::move(v));
    }
    embedded += int64_t(texts.size());
    return out;
  }
  std::atomic<int64_t> embedded{0};
};

class TableStatic : public embed::StaticEmbedder {
 public:
  int Dims() const override { return 256; }
  std::string ModelID() const override { return "bench-static"; }
  embed::Vector Embed(std::string_view text) const override {
    std::vector<float> v(256, 0.f);
    for (size_t i = 0; i < text.size(); ++i) v[uint8_t(text[i])] += 1.f;
    return embed::Quantize(v);
  }
};

void FillNotes(MemSource& source, int notes, int paragraphs) {
  for (int n = 0; n < notes; ++n) {
    std::string body;
    for (int p = 0; p < paragraphs; ++p) body += Paragraph(n * 31 + p);
    source.refs.push_back({IdOf(n), "Note " + std::to_string(n), HashOf(n)});
    source.bodies[IdOf(n)] = std::move(body);
  }
}

// Every note current and known: the pass is one lookup per note.
void BM_PassCurrent(benchmark::State& state) {
  MemSource source;
  MemStore store;
  for (int n = 0; n < 10'000; ++n) {
    source.refs.push_back({IdOf(n), "t", HashOf(n)});
    NoteVectors nv;
    nv.static_id = "bench-static";
    nv.body_hash = HashOf(n);
    store.records[IdOf(n)] = nv;
  }
  embed::Indexer ix(source, store, nullptr);
  ix.SetStatic(std::make_shared<TableStatic>());
  (void)ix.Pass({}, {});
  for (auto _ : state) {
    auto s = ix.Pass({}, {});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PassCurrent)->Unit(benchmark::kMillisecond);

void BM_LookupPerRef(benchmark::State& state) {
  MemSource source;
  absl::flat_hash_map<std::string, ChunkHash> known;
  for (int n = 0; n < 10'000; ++n) {
    source.refs.push_back({IdOf(n), "t", HashOf(n)});
    known[IdOf(n)] = HashOf(n);
  }
  for (auto _ : state) {
    int current = 0;
    std::optional<std::vector<Ref>> refs = source.Refs();
    for (const Ref& r : *refs) {
      auto it = known.find(r.id);
      current += it != known.end() && it->second == r.body_hash;
    }
    benchmark::DoNotOptimize(current);
  }
}
BENCHMARK(BM_LookupPerRef)->Unit(benchmark::kMillisecond);

void BM_StaticOnly1000(benchmark::State& state) {
  MemSource source;
  FillNotes(source, 1000, 3);
  auto model = std::make_shared<TableStatic>();
  for (auto _ : state) {
    MemStore store;
    embed::Indexer ix(source, store, nullptr);
    ix.SetStatic(model);
    auto s = ix.Pass({}, {});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StaticOnly1000)->Unit(benchmark::kMillisecond);

void BM_Split1000(benchmark::State& state) {
  MemSource source;
  FillNotes(source, 1000, 3);
  for (auto _ : state) {
    size_t chunks = 0;
    for (const Ref& r : source.refs) {
      chunks += notechunk::Split(source.bodies.at(r.id), r.title, 0, nullptr).size();
    }
    benchmark::DoNotOptimize(chunks);
  }
}
BENCHMARK(BM_Split1000)->Unit(benchmark::kMillisecond);

// A note of 40 paragraphs (one chunk each, about 100 tokens), indexed once; each iteration edits
// one paragraph (or, fresh, starts from no record) and indexes it again.
void Reindex(benchmark::State& state, bool fresh) {
  MemSource source;
  FillNotes(source, 1, 40);
  const std::string original = source.bodies.at(IdOf(0));
  auto model = std::make_shared<CostlyEmbedder>();
  int edit = 0;
  int64_t chunks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MemStore store;
    source.bodies[IdOf(0)] = original;
    source.refs[0].body_hash = HashOf(1);
    if (!fresh) {
      embed::Indexer first(source, store, model);
      (void)first.Pass({}, {});
      std::string body = original;
      const size_t at = body.find("word");
      body.insert(at, "edited" + std::to_string(++edit) + " ");
      source.bodies[IdOf(0)] = body;
      source.refs[0].body_hash = HashOf(2);
    }
    embed::Indexer ix(source, store, model);
    const int64_t before = model->embedded;
    state.ResumeTiming();
    auto s = ix.Pass({}, {});
    benchmark::DoNotOptimize(s);
    chunks += model->embedded - before;
  }
  state.counters["embedded/op"] = benchmark::Counter(double(chunks) / double(state.iterations()));
}
void BM_ReindexAfterEdit(benchmark::State& state) { Reindex(state, false); }
void BM_IndexFresh(benchmark::State& state) { Reindex(state, true); }
BENCHMARK(BM_ReindexAfterEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexFresh)->Unit(benchmark::kMillisecond);

// The pass runs on a task of its own; once its embedder has run a few batches the search is
// marked, and the time to the pass's return is what counts.
void BM_StandDownOnSearch(benchmark::State& state) {
  MemSource source;
  FillNotes(source, 200, 40);
  auto model = std::make_shared<CostlyEmbedder>();
  for (auto _ : state) {
    MemStore store;
    embed::Indexer ix(source, store, model);
    std::atomic<bool> searching{false};
    ix.SetStandDown([&] { return searching.load(); });
    const int64_t before = model->embedded;
    std::chrono::steady_clock::time_point returned;
    std::thread pass([&] {
      (void)ix.Pass({}, {});
      returned = std::chrono::steady_clock::now();
    });
    while (model->embedded < before + 40) std::this_thread::yield();
    const auto marked = std::chrono::steady_clock::now();
    searching = true;
    pass.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - marked).count());
  }
}
BENCHMARK(BM_StandDownOnSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Embed16Batch(benchmark::State& state) {
  CostlyEmbedder model;
  std::vector<std::string> texts;
  for (int i = 0; i < 16; ++i) texts.push_back(Paragraph(i));
  for (auto _ : state) benchmark::DoNotOptimize(model.Embed(texts));
}
BENCHMARK(BM_Embed16Batch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
