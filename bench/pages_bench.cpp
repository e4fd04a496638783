// Page pictures and embedded PDFs: a hit in the process's page cache beside a lookup in a plain
// locked map of the same pages, and finding the whiteboard made from a PDF among 1,000
// whiteboards (its map cached) beside the one pass over the index that the lookup must make.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "base/fs.h"
#include "bench_dir.h"
#include "canvas/svg.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/page_cache.h"

namespace tavry::reconcile {
namespace {

// Times two lookups, each paired with a baseline over the same kind of data. The page cache and
// the vault are function-local statics built on first use, so the benchmark that first asks for
// one pays for it before its timed loop starts. The board files are written first, the coordinator
// is opened over them, and it settles before anything is measured. CloseFixture is handed to the
// main macro to release the coordinator through a pointer that Fixture sets.
constexpr int kPages = 256;  // of 1 MiB each: 256 MiB, inside the budget
constexpr int kBoards = 1000;

// The low two bytes of i, lowest first, keep keys distinct up to 65,535: 255 gives bytes 255 and
// 0, while 256 would give 0 and 1.
PageKey KeyOf(int i) {
  PageKey key;
  key.ref[0] = static_cast<uint8_t>(i);
  key.ref[1] = static_cast<uint8_t>(i >> 8);
  return key;
}

// The cache is allocated once and never deleted, so no destructor frees its pages at exit.
PageLRU& FullCache() {
  static PageLRU* const cache = [] {
    auto* c = new PageLRU();
    for (int i = 0; i < kPages; ++i) {
      (void)c->Get(KeyOf(i), [] { return base::Result<std::string>(std::string(1 << 20, 'x')); });
    }
    return c;
  }();
  return *cache;
}

void BM_PageCacheHit(benchmark::State& state) {
  PageLRU& cache = FullCache();
  int i = 0;
  for (auto _ : state) {
    // The keys cycle through the 256 already loaded, so this loader would supply its empty string
    // only on a miss.
    auto svg = cache.Get(KeyOf(i++ % kPages), [] { return base::Result<std::string>(""); });
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_PageCacheHit)->Unit(benchmark::kNanosecond);

void BM_LockedMapBaseline(benchmark::State& state) {
  std::mutex mu;
  absl::flat_hash_map<PageKey, PageSvg> pages;
  for (int i = 0; i < kPages; ++i) {
    pages[KeyOf(i)] = std::make_shared<const std::string>(std::string(1 << 20, 'x'));
  }
  int i = 0;
  for (auto _ : state) {
    // Declared outside the locked block, so the reference is dropped after the mutex is released;
    // only the pointer copy happens under the lock, not a copy of the 1 MiB string.
    PageSvg svg;
    {
      std::lock_guard guard(mu);
      svg = pages.find(KeyOf(i++ % kPages))->second;
    }
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_LockedMapBaseline)->Unit(benchmark::kNanosecond);

// Member order matters: root is initialised from dir, and c is destroyed before dir.
struct Vault {
  BenchDir dir;
  std::string root = dir.path() + "/Boards";
  std::unique_ptr<Coordinator> c;
  std::string pdf;  // the reference the last whiteboard shows
};
Vault* made_vault = nullptr;

Vault& Fixture() {
  static Vault v;
  made_vault = &v;
  static const bool made = [] {
    (void)base::MakeDirs(v.root + "/.tavry", 0755);
    (void)localsettings::Update(v.root, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int b = 0; b < kBoards; ++b) {
      canvas::Doc head;
      head.kind = "document";
      head.title = "Board " + std::to_string(b);
      // Sixty letters and four digits make a 64-character name, ending in 0007 for board 7. Each
      // turn overwrites v.pdf, which therefore ends as board 999's reference.
      head.source = "tavry-asset:" + std::string(60, 'a') + fmt::format("{:04d}", b) + ".pdf";
      v.pdf = head.source;
      std::vector<canvas::Element> pages;
      for (int p = 0; p < 3; ++p) {
        pages.push_back({"p" + std::to_string(p), "page", "a" + std::to_string(p), 0, {}});
      }
      std::ofstream(v.root + "/Board " + std::to_string(b) + ".svg")
          << canvas::Marshal(pages, head);
    }
    auto c = Coordinator::Open(v.root, OpenOptions{});
    if (!c.ok()) std::abort();
    v.c = *std::move(c);
    (void)v.c->Settle();
    v.c->live().FlushProjections();
    return true;
  }();
  (void)made;
  return v;
}

void BM_DocumentFrom1000Boards(benchmark::State& state) {
  Vault& v = Fixture();
  // This untimed call checks the result and also makes the index pass that fills the map, keeping
  // it out of the loop.
  if (!v.c->documents().DocumentFrom(v.pdf)) state.SkipWithError("the whiteboard was not found");
  for (auto _ : state) benchmark::DoNotOptimize(v.c->documents().DocumentFrom(v.pdf));
}
BENCHMARK(BM_DocumentFrom1000Boards)->Unit(benchmark::kMicrosecond);

void BM_IndexPassBaseline(benchmark::State& state) {
  Vault& v = Fixture();
  for (auto _ : state) {
    size_t boards = 0;
    Inside(*v.c).index().Visit(
        [&](const vsync::NoteID&, const std::string& path) { boards += path.ends_with(".svg"); });
    benchmark::DoNotOptimize(boards);
  }
}
BENCHMARK(BM_IndexPassBaseline)->Unit(benchmark::kMicrosecond);

void CloseFixture() {
  // The pointer stays null when no vault benchmark ran, and then there is nothing to close.
  if (made_vault != nullptr) made_vault->c.reset();
}

}  // namespace
}  // namespace tavry::reconcile

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::reconcile::CloseFixture)
