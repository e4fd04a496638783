// Speed of text extraction (processor time, since the machine is shared):
// - BM_ExtractPages: Extract alone on each page of text-heavy fixtures, after the page's
//   content was interpreted; reports the median and the slowest page with the interpretation
//   of the same pages as the baseline;
// - BM_DocumentsVsPeers: interpretation and extraction of whole documents (at most 20 pages a
//   file), with `pdftotext -raw` and `mutool draw -F stext` over the same pages in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/color/space.h"
#include "pdfrender/font/font.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/pdf/doc/doc.h"
#include "pdfrender/text/extract.h"
#include "peer_timing.h"

namespace {

using namespace tavry::pdfrender;
using tavry::bench::ChildSeconds;
using tavry::bench::Median;
using tavry::bench::Quote;
using tavry::bench::ReadAll;
using tavry::bench::ThreadSeconds;

constexpr int kPagesPerFile = 20;

const char* const kTextHeavy[] = {
    "poppler-test/unittestcases/searchAcrossLines.pdf",
    "poppler-test/unittestcases/type3.pdf",
    "poppler-test/unittestcases/truetype.pdf",
    "poppler-test/unittestcases/russian.pdf",
};

double TimeCommand(const std::string& command) {
  const double c0 = ChildSeconds();
  if (std::system(command.c_str()) != 0) return -1;
  return ChildSeconds() - c0;
}

// One document's pages interpreted, each timed, and the time of extracting each.
struct Timed {
  std::vector<double> run, extract;
  int pages = 0;
};

bool TimeDocument(const std::filesystem::path& path, Timed& t) {
  const std::string bytes = ReadAll(path);
  auto file = xref::File::Open(bytes);
  if (!file.ok()) return false;
  auto d = doc::Doc::Open(**file);
  if (!d.ok()) return false;
  font::Cache fonts;
  color::Spaces spaces(**file);
  interp::Services svc{.file = file->get(), .fonts = &fonts, .spaces = &spaces};
  const auto& pages = (*d)->Pages();
  const int n = std::min<int>(static_cast<int>(pages.size()), kPagesPerFile);
  for (int i = 0; i < n; i++) {
    const doc::Page& p = pages[i];
    double t0 = ThreadSeconds();
    auto r = interp::Run({}, svc, (*d)->Content(p), p.resources.get(), p.crop_box, {});
    t.run.push_back(ThreadSeconds() - t0);
    if (!r.ok()) continue;
    auto [w, h] = p.Size();
    t0 = ThreadSeconds();
    auto chars =
        text::Extract({.objects = r->text, .width = w, .height = h, .display = p.Matrix()});
    t.extract.push_back(ThreadSeconds() - t0);
    benchmark::DoNotOptimize(chars);
  }
  t.pages = n;
  return true;
}

std::filesystem::path Fixture(const char* name) {
  return std::filesystem::path(TAVRY_SHARED_DIR) / "fixtures" / "pdf" / name;
}

void BM_ExtractPages(benchmark::State& state) {
  Timed t;
  for (auto _ : state) {
    for (const char* name : kTextHeavy) TimeDocument(Fixture(name), t);
  }
  if (t.extract.empty()) return state.SkipWithError("no fixtures");
  state.counters["pages"] = static_cast<double>(t.extract.size());
  state.counters["extract_median_ms"] = Median(t.extract) * 1e3;
  state.counters["extract_max_ms"] = *std::max_element(t.extract.begin(), t.extract.end()) * 1e3;
  state.counters["interpret_median_ms"] = Median(t.run) * 1e3;
}
BENCHMARK(BM_ExtractPages)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DocumentsVsPeers(benchmark::State& state) {
  if (std::system("command -v pdftotext >/dev/null && command -v mutool >/dev/null") != 0) {
    return state.SkipWithError("no pdftotext or mutool");
  }
  double ours = 0, poppler = 0, mupdf = 0;
  for (auto _ : state) {
    for (const char* name : kTextHeavy) {
      Timed t;
      if (!TimeDocument(Fixture(name), t)) continue;
      for (double x : t.run) ours += x;
      for (double x : t.extract) ours += x;
      const std::string q = Quote(Fixture(name).string()), l = std::to_string(t.pages);
      poppler += TimeCommand("pdftotext -raw -l " + l + " " + q + " /dev/null");
      mupdf +=
          TimeCommand("mutool draw -q -F stext -o /dev/null " + q + " 1-" + l + " >/dev/null 2>&1");
    }
  }
  state.counters["ours_s"] = ours;
  state.counters["pdftotext_s"] = poppler;
  state.counters["mutool_stext_s"] = mupdf;
}
BENCHMARK(BM_DocumentsVsPeers)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
