// Memory and time of reading front matter: a block of many blank or comment lines, or of many
// short keys, must cost a small multiple of its text. The baseline in the same run is a plain copy
// of the text, which costs exactly its size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "frontmatter/block.h"
#include "vaultsearch/prop_filter.h"

namespace {

// Every allocation of this program counted, with the peak of the bytes live at once.
std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  size_t now = live_bytes.fetch_add(n) + n;
  size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + kHeader;
}

void Release(void* q) {
  if (q == nullptr) return;
  void* p = static_cast<char*>(q) - kHeader;
  live_bytes.fetch_sub(*static_cast<size_t*>(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

std::string Block(std::string_view line, size_t bytes) {
  std::string out = "---\n";
  while (out.size() < bytes) out += line;
  return out + "---\n\nBody\n";
}

// Runs `work` over the text and reports the peak of the bytes it held at once, per byte of text.
template <typename Work>
void Measure(benchmark::State& state, const std::string& text, Work work) {
  size_t worst = 0;
  for (auto _ : state) {
    size_t before = live_bytes.load();
    peak_bytes.store(before);
    work(text);
    worst = std::max(worst, peak_bytes.load() - before);
  }
  state.counters["peak_per_byte"] = static_cast<double>(worst) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string_view kLines[] = {"\n", "# a comment line\n", "k: v\n", "k: v\r\n"};

void BM_SplitBlock(benchmark::State& state) {
  std::string text = Block(kLines[state.range(0)], size_t{1} << 20);
  Measure(state, text, [](const std::string& t) {
    auto [block, body] = tavry::frontmatter::Split(t);
    benchmark::DoNotOptimize(block.Get("k"));
  });
}
BENCHMARK(BM_SplitBlock)->DenseRange(0, 3)->ArgNames({"line"});

// A property no entry has, looked up by a search filter, case folded, over every keyed entry.
void BM_LookupProp(benchmark::State& state) {
  std::string text = Block(kLines[state.range(0)], size_t{1} << 20);
  auto [block, body] = tavry::frontmatter::Split(text);
  Measure(state, text, [&block = block](const std::string&) {
    benchmark::DoNotOptimize(tavry::vaultsearch::LookupProp(block, "missing"));
  });
}
BENCHMARK(BM_LookupProp)->DenseRange(0, 3)->ArgNames({"line"});

// The baseline: a copy of the text.
void BM_CopyText(benchmark::State& state) {
  std::string text = Block(kLines[state.range(0)], size_t{1} << 20);
  Measure(state, text, [](const std::string& t) {
    std::string copy(t);
    benchmark::DoNotOptimize(copy.data());
  });
}
BENCHMARK(BM_CopyText)->DenseRange(0, 3)->ArgNames({"line"});

}  // namespace

BENCHMARK_MAIN();
