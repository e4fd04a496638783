// The font layer's costs: a CID lookup in a CMap of 10,000 ranges beside the backward scan over
// the same ranges that an unindexed CMap would make; loading every font of a corpus file; and the
// per-code questions the page interpreter asks of each font (Next, GID, Width, Unicode).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdfrender/font/cmap.h"
#include "pdfrender/font/font.h"

namespace {

namespace font = tavry::pdfrender::font;
namespace obj = tavry::pdfrender::obj;
namespace xref = tavry::pdfrender::xref;

// Ranges of 5 codes every 6, so a sixth of the codes fall between ranges.
std::shared_ptr<font::CMap> TenThousandRanges() {
  std::string text = "begincidrange\n";
  for (int i = 0; i < 10000; ++i) {
    // Range 1 reads <0006> <000A> 5, so code 8 gives CID 5 + 2 = 7 and code 11 lies in the gap
    // after it. The last range ends at 59998, which still fits four hex digits.
    text += fmt::format("<{:04X}> <{:04X}> {}\n", i * 6, i * 6 + 4, i * 5);
  }
  return font::CMap::Parse(text + "endcidrange");
}

void BM_CIDIndexed(benchmark::State& state) {
  auto m = TenThousandRanges();
  uint32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->CID(code));
    // 7919 shares no factor with 60000, so the walk jumps about yet meets each code below 60000
    // once, gaps included, before it repeats.
    code = (code + 7919) % 60000;
  }
}
BENCHMARK(BM_CIDIndexed);

void BM_CIDBackwardScan(benchmark::State& state) {
  auto m = TenThousandRanges();
  const auto& ranges = m->ranges();
  uint32_t code = 0;
  for (auto _ : state) {
    int64_t cid = 0;
    // Starting from the end lets the last matching range in the list win. A code in a gap, such as
    // 11, costs a walk over the whole list and leaves cid at 0.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
      if (r->lo <= code && code <= r->hi) {
        cid = r->cid + (code - r->lo);
        break;
      }
    }
    benchmark::DoNotOptimize(cid);
    code = (code + 7919) % 60000;
  }
}
BENCHMARK(BM_CIDBackwardScan);

const char kCorpusFile[] = TAVRY_SHARED_DIR "/fixtures/pdf/qpdf-qtest/issue-202.pdf";

struct Corpus {
  std::string bytes;
  std::unique_ptr<xref::File> file;
  std::vector<obj::Object> fonts;  // every object whose /Type is /Font and that is no CID font
};

const Corpus* LoadCorpus() {
  // Built at the first call and never deleted, so both font benchmarks share one opened file. When
  // Open fails, file stays null, which the final return turns into nullptr.
  static Corpus* corpus = [] {
    auto* c = new Corpus;
    std::ifstream in(kCorpusFile, std::ios::binary);
    c->bytes.assign(std::istreambuf_iterator<char>(in), {});
    auto opened = xref::File::Open(c->bytes);
    if (!opened.ok()) return c;
    c->file = std::move(opened).value();
    for (uint32_t n : c->file->KnownNumbers()) {
      obj::Object ref = obj::Object::MakeRef(n, 0);
      const obj::Dict* d = c->file->Resolve(ref).Dict().first;
      if (d == nullptr || d->Get("Type").Name().first != "Font") continue;
      // The prefix covers CIDFontType0 and CIDFontType2, which serve as descendants of a Type0
      // font and are not selected by a page themselves.
      if (d->Get("Subtype").Name().first.starts_with("CIDFont")) continue;
      c->fonts.push_back(ref);
    }
    return c;
  }();
  return corpus->file ? corpus : nullptr;
}

void BM_LoadCorpusFonts(benchmark::State& state) {
  const Corpus* c = LoadCorpus();
  if (c == nullptr) return state.SkipWithError("the corpus file is absent");
  for (auto _ : state) {
    // A new cache for each iteration, so that no iteration can be answered with fonts an earlier
    // one loaded.
    font::Cache cache;
    for (const obj::Object& ref : c->fonts) benchmark::DoNotOptimize(cache.Get(*c->file, ref));
  }
  state.counters["fonts"] = static_cast<double>(c->fonts.size());
  // The inverted rate is time per font in microseconds: 20 fonts in 4 ms make 2e-5 / 0.004 =
  // 0.005, inverted 200.
  state.counters["us_per_font"] = benchmark::Counter(
      static_cast<double>(c->fonts.size()) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadCorpusFonts)->Unit(benchmark::kMicrosecond);

void BM_CodeQuestions(benchmark::State& state) {
  const Corpus* c = LoadCorpus();
  if (c == nullptr) return state.SkipWithError("the corpus file is absent");
  font::Cache cache;
  std::vector<std::shared_ptr<const font::Font>> fonts;
  for (const obj::Object& ref : c->fonts) {
    if (auto f = cache.Get(*c->file, ref); f.ok()) fonts.push_back(*f);
  }
  std::string shown;
  for (int i = 0; i < 256; ++i) shown += static_cast<char>(i);
  int64_t codes = 0;
  for (auto _ : state) {
    for (const auto& f : fonts) {
      // Next decides how many bytes a code takes: the 256 bytes are 256 codes to a one-byte font
      // and 128 to a two-byte one. The loop ends only if n is at least 1.
      for (std::string_view rest = shown; !rest.empty();) {
        auto [code, n] = f->Next(rest);
        rest.remove_prefix(n);
        benchmark::DoNotOptimize(f->GID(code));
        benchmark::DoNotOptimize(f->Width(code));
        benchmark::DoNotOptimize(f->Unicode(code));
        ++codes;
      }
    }
  }
  // codes already sums all iterations, hence a plain rate and not the iteration-invariant one used
  // for the font count.
  state.counters["ns_per_code"] = benchmark::Counter(
      static_cast<double>(codes) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CodeQuestions);

}  // namespace

BENCHMARK_MAIN();
