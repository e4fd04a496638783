// The semantic leg beside its baselines, in the same run, over 10,000 notes of 8 chunks each
// (384 model values and 256 static values per chunk):
// - SearchVectors with fusion, its models replaced by fixed vectors, against a plain loop of
//   int8 dot products of the query with every model and static vector;
// - NoteNeighbors (static model installed) against the plain loop of 4 target chunks over every
//   model vector, and over every model and static vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "embed/note_vectors.h"
#include "embed/vector.h"
#include "reconcile/vecrank/semantic_search.h"
#include "reconcile/vecrank/vecrank_test_util.h"
#include "textindex_corpus.h"

namespace {

using namespace tavry;
using vecrank::NoteID;

// Must stay at or below 65,536, since IdOf keeps two bytes of the number, and above 17, the note
// the neighbor benchmarks take as their target.
constexpr int kNotes = 10'000;
constexpr int kChunks = 8;

// Stretches each draw from the unit range over -1 to 1, so 0.75 becomes 0.5. Every call advances
// the shared generator, so the order of calls decides which values a vector gets.
std::vector<float> Values(size_t n, bench::Rng& rng) {
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(rng.Unit() * 2 - 1);
  return v;
}

// Stores the number big-endian in the last two bytes, the others zero: 9,999 gives 39 and 15, as
// 39 * 256 + 15 = 9,999. The corpus's path_for_id reverses this, so the two must change together.
NoteID IdOf(int n) {
  NoteID id{};
  id[14] = uint8_t(n >> 8);
  id[15] = uint8_t(n);
  return id;
}

// Answers a single vector however many texts are passed, so it suits callers that embed one query
// at a time. Its model name and its 384 values match what the corpus writes into each record.
class FixedEmbedder : public embed::Embedder {
 public:
  explicit FixedEmbedder(std::vector<float> v) : v_(std::move(v)) {}
  int Dims() const override { return int(v_.size()); }
  std::string ModelID() const override { return "bench-384"; }
  embed::Prefixes GetPrefixes() const override { return {"query: ", "passage: "}; }
  base::Result<std::vector<std::vector<float>>> Embed(const std::vector<std::string>&) override {
    return std::vector<std::vector<float>>{v_};
  }

 private:
  std::vector<float> v_;
};

// Holds a vector that is already quantized, and hands out a copy of it whatever the text.
class FixedStatic : public embed::StaticEmbedder {
 public:
  explicit FixedStatic(embed::Vector v) : v_(std::move(v)) {}
  int Dims() const override { return int(v_.Dims()); }
  std::string ModelID() const override { return "bench-static"; }
  embed::Vector Embed(std::string_view) const override { return v_; }

 private:
  embed::Vector v_;
};

// The member order matters: the cache is built from the store and the search from the cache, and
// members are initialized in the order they are declared.
struct Corpus {
  vecrank::FakeVectorStore store;
  vecrank::VectorCache cache{store, [] { return int64_t(1); }};
  vecrank::SemanticSearch search{
      cache,
      {.settled = [] { return true; },
       .path_for_id =
           [](const NoteID& id) {
             // The inverse of IdOf: bytes 39 and 15 give "9999.md".
             return std::optional<std::string>(std::to_string(id[14] * 256 + id[15]) + ".md");
           },
       .indexed_text =
           [](const NoteID&) { return std::optional<std::string>(std::string(600, 'x')); }},
      [] { return int64_t(1); }};
  std::vector<float> query;
  embed::Vector q, sq;
  std::vector<embed::NoteVectors> records;

  Corpus() {
    // The fixed seed gives every run the same draws. An extra draw anywhere below shifts all the
    // values after it.
    bench::Rng rng(42);
    for (int n = 0; n < kNotes; ++n) {
      embed::NoteVectors nv;
      nv.model_id = "bench-384";
      nv.dims = 384;
      nv.static_id = "bench-static";
      nv.static_dims = 256;
      for (int c = 0; c < kChunks; ++c) {
        embed::ChunkVector ch;
        // Ranges of 70 that start at 1 and don't overlap: chunk 0 is 1 to 70 and chunk 7 is 491 to
        // 560, within the 600 characters that indexed_text answers.
        ch.start = uint64_t(c * 70 + 1);
        ch.end = uint64_t(c * 70 + 70);
        ch.vec = embed::Quantize(Values(384, rng));
        ch.svec = embed::Quantize(Values(256, rng));
        nv.chunks.push_back(std::move(ch));
      }
      // The cache takes the record before the next line moves it away; swapped, it would be given
      // a moved-from record.
      cache.Put(IdOf(n), nv);
      records.push_back(std::move(nv));
    }
    // The loaded flag comes from a load; the store lists no slots, so the puts stay.
    cache.Load();
    query = Values(384, rng);
    // The baseline's quantized form of the same values the embedder returns, so both sides work
    // from one query.
    q = embed::Quantize(query);
    sq = embed::Quantize(Values(256, rng));
    cache.SetEmbedder(std::make_shared<FixedEmbedder>(query));
    cache.SetStatic(std::make_shared<FixedStatic>(sq));
  }
};

// Built on the first call, which each benchmark makes before its timed loop, and then shared by
// them all.
Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

void BM_SearchVectors(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    // Neither fixed embedder looks at the words, so the query vectors are the same for any text.
    vecrank::SearchAnswer a = c.search.SearchVectors("wood stove", vault::kVectorLimit);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_SearchVectors)->Unit(benchmark::kMillisecond);

// One iteration makes 160,000 comparisons: 10,000 notes of 8 chunks, two vectors each.
void BM_SearchVectors_Baseline_DotLoop(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    float best = -2;
    for (const embed::NoteVectors& nv : c.records) {
      for (const embed::ChunkVector& ch : nv.chunks) {
        best = std::max(best, embed::Similarity(ch.vec, c.q));
        best = std::max(best, embed::Similarity(ch.svec, c.sq));
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_SearchVectors_Baseline_DotLoop)->Unit(benchmark::kMillisecond);

void BM_NoteNeighbors(benchmark::State& state) {
  Corpus& c = TheCorpus();
  // The same note as records[17] in the baselines, because records are appended in number order.
  for (auto _ : state) benchmark::DoNotOptimize(c.search.NoteNeighbors(IdOf(17), 20));
}
BENCHMARK(BM_NoteNeighbors)->Unit(benchmark::kMillisecond);

void BM_NoteNeighbors_Baseline_DotLoop(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const embed::NoteVectors& target = c.records[17];
  // Positions within the target's chunks, the first and last among them; each must be below
  // kChunks.
  const size_t at[] = {0, 2, 4, 7};
  for (auto _ : state) {
    float best = -2;
    for (const embed::NoteVectors& nv : c.records) {
      for (const embed::ChunkVector& ch : nv.chunks) {
        // Four comparisons per chunk make 320,000 per iteration, the target's own 32 included, as
        // it isn't skipped.
        for (size_t t : at) best = std::max(best, embed::Similarity(ch.vec, target.chunks[t].vec));
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_NoteNeighbors_Baseline_DotLoop)->Unit(benchmark::kMillisecond);

// The same loop over the static vectors too, which related notes compare when the static model
// is installed.
void BM_NoteNeighbors_Baseline_DotLoopWithStatic(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const embed::NoteVectors& target = c.records[17];
  const size_t at[] = {0, 2, 4, 7};
  for (auto _ : state) {
    float best = -2;
    for (const embed::NoteVectors& nv : c.records) {
      for (const embed::ChunkVector& ch : nv.chunks) {
        // Two comparisons per position double the work of the loop above, to 640,000 per
        // iteration.
        for (size_t t : at) {
          best = std::max(best, embed::Similarity(ch.vec, target.chunks[t].vec));
          best = std::max(best, embed::Similarity(ch.svec, target.chunks[t].svec));
        }
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_NoteNeighbors_Baseline_DotLoopWithStatic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
