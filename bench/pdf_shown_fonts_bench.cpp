// The fonts of a 500-page file as a page walk meets them: loading every font of the file, then
// Next, GID, Width and Unicode for every code its pages show, beside `mutool trace` over the same
// file. The file is the fixture pages with Type 1, TrueType, CID and Type 3 fonts, repeated by
// qpdf to 500 pages in a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "pdfrender/font/shown_test_util.h"

namespace {

namespace font = tavry::pdfrender::font;
namespace doc = tavry::pdfrender::doc;
namespace obj = tavry::pdfrender::obj;
namespace xref = tavry::pdfrender::xref;

constexpr int kPages = 500;

const char* const kSources[] = {"poppler-test/unittestcases/truetype.pdf",
                                "poppler-test/unittestcases/russian.pdf",
                                "poppler-test/unittestcases/searchAcrossLines.pdf",
                                "poppler-test/unittestcases/deseret.pdf",
                                "poppler-test/unittestcases/type3.pdf",
                                "pdf-differences/VerticalText/VerticalText.pdf",
                                "pdf-differences/Type3WordSpacing/Type3Test.pdf"};

struct Corpus {
  BenchDir dir;
  std::string path, bytes;
  std::unique_ptr<xref::File> file;
  std::unique_ptr<doc::Doc> doc;
  std::vector<obj::Object> fonts;  // every font resource of every page, once
};

// Writes the file with qpdf; false when qpdf or a fixture is missing.
bool Write(const std::string& out) {
  std::string sources;
  for (const char* s : kSources) {
    sources += fmt::format(" '{}/fixtures/pdf/{}'", TAVRY_SHARED_DIR, s);
  }
  std::string command = "qpdf --empty --pages";
  // Seven sources of nine pages; the range keeps the file at exactly kPages.
  for (int i = 0; i < kPages / 9 + 1; ++i) command += sources;
  command += fmt::format(
      " -- '{0}.all' 2>/dev/null; qpdf --empty --pages '{0}.all' 1-{1} -- '{0}'"
      " 2>/dev/null; rm -f '{0}.all'",
      out, kPages);
  (void)std::system(command.c_str());
  std::ifstream in(out, std::ios::binary);
  return in.good();
}

const Corpus* LoadCorpus() {
  static Corpus* corpus = [] {
    auto* c = new Corpus;
    c->path = c->dir.path() + "/corpus.pdf";
    if (!Write(c->path)) return c;
    std::ifstream in(c->path, std::ios::binary);
    c->bytes.assign(std::istreambuf_iterator<char>(in), {});
    auto opened = xref::File::Open(c->bytes);
    if (!opened.ok()) return c;
    c->file = std::move(opened).value();
    auto d = doc::Doc::Open(*c->file);
    if (!d.ok()) return c;
    c->doc = std::move(d).value();
    std::vector<obj::Ref> seen;
    for (const doc::Page& page : c->doc->Pages()) {
      const obj::Dict* fonts =
          c->file->Resolve(obj::Get(page.resources.get(), "Font")).Dict().first;
      for (size_t i = 0; i < obj::Len(fonts); ++i) {
        obj::Object ref = fonts->At(i).second;
        auto [r, is_ref] = ref.Ref();
        if (is_ref && std::find(seen.begin(), seen.end(), r) != seen.end()) continue;
        if (is_ref) seen.push_back(r);
        c->fonts.push_back(ref);
      }
    }
    return c;
  }();
  return corpus->doc ? corpus : nullptr;
}

void BM_LoadEveryFont(benchmark::State& state) {
  const Corpus* c = LoadCorpus();
  if (c == nullptr) return state.SkipWithError("qpdf or the fixtures are absent");
  for (auto _ : state) {
    font::Cache cache;
    for (const obj::Object& ref : c->fonts) benchmark::DoNotOptimize(cache.Get(*c->file, ref));
  }
  state.counters["fonts"] = static_cast<double>(c->fonts.size());
  state.counters["pages"] = static_cast<double>(c->doc->Pages().size());
  state.counters["us_per_font"] = benchmark::Counter(
      static_cast<double>(c->fonts.size()) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadEveryFont)->Unit(benchmark::kMicrosecond);

void BM_EveryShownCode(benchmark::State& state) {
  const Corpus* c = LoadCorpus();
  if (c == nullptr) return state.SkipWithError("qpdf or the fixtures are absent");
  font::Cache cache;
  std::vector<font::testing::ShownString> shown;
  for (const doc::Page& page : c->doc->Pages()) {
    for (auto& s : font::testing::ShownStrings(*c->doc, page, cache)) shown.push_back(std::move(s));
  }
  int64_t codes = 0;
  for (auto _ : state) {
    for (const auto& [f, bytes] : shown) {
      for (std::string_view rest = bytes; !rest.empty();) {
        auto [code, n] = f->Next(rest);
        rest.remove_prefix(static_cast<size_t>(n));
        benchmark::DoNotOptimize(f->GID(code));
        benchmark::DoNotOptimize(f->Width(code));
        benchmark::DoNotOptimize(f->Unicode(code));
        ++codes;
      }
    }
  }
  state.counters["codes"] = static_cast<double>(codes) / static_cast<double>(state.iterations());
  state.counters["ns_per_code"] = benchmark::Counter(
      static_cast<double>(codes) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EveryShownCode)->Unit(benchmark::kMillisecond);

// The peer: MuPDF loads the same fonts and reports every glyph, outlines not drawn.
void BM_MutoolTrace(benchmark::State& state) {
  const Corpus* c = LoadCorpus();
  if (c == nullptr) return state.SkipWithError("qpdf or the fixtures are absent");
  const std::string command = fmt::format("mutool trace '{}' >/dev/null 2>&1", c->path);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("mutool failed");
  }
}
BENCHMARK(BM_MutoolTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
