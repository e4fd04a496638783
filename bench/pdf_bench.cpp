// Speed of the PDF syntax layer, each against a baseline in the same run (throughput by processor
// time, since the machine is shared):
// - FlateDecode of a 64 MB stream against zlib's inflate into a buffer of the exact size;
// - tokenizing and parsing every object of a 100 MB `qpdf --qdf` file (made by pdf_corpus.py;
//   /0 dense with objects, /1 mostly page content), with `mutool show FILE grep` on the same
//   file timed in alternate runs (BM_ParseVsMutool reports both medians and their ratio);
// - scanning content streams into operators.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/content/content.h"
#include "pdfrender/pdf/filter/filter.h"
#include "pdfrender/pdf/obj/parser.h"
#include "peer_timing.h"

namespace {

using namespace tavry::pdfrender;

// Page content as producers write it: text with kerned arrays, colours and rectangles.
std::string ContentText(size_t bytes) {
  std::mt19937 rng(68);
  std::string out;
  char line[256];
  auto u = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  auto r = [&](unsigned m, double scale) { return u(m) / scale; };
  while (out.size() < bytes) {
    snprintf(line, sizeof line,
             "BT /F%u %u Tf %.2f %.2f Td [(Word) -%u (s and more) %u (text)] TJ ET\n"
             "%.3f %.3f %.3f rg %.1f %.1f %.1f %.1f re f\nq 1 0 0 1 %u %u cm /Im%u Do Q\n",
             u(8), 6 + u(14), r(60000, 100), r(80000, 100), u(300), u(99), r(1000, 1000),
             r(1000, 1000), r(1000, 1000), r(6000, 10), r(8000, 10), r(900, 10), r(900, 10), u(600),
             u(800), u(20));
    out += line;
  }
  out.resize(bytes);
  return out;
}

struct FlateData {
  std::string plain, packed;
};

const FlateData& Flate() {
  static const FlateData d = [] {
    FlateData f;
    f.plain = ContentText(64 << 20);
    uLongf n = compressBound(static_cast<uLong>(f.plain.size()));
    f.packed.resize(n);
    compress2(reinterpret_cast<Bytef*>(f.packed.data()), &n,
              reinterpret_cast<const Bytef*>(f.plain.data()), static_cast<uLong>(f.plain.size()),
              6);
    f.packed.resize(n);
    return f;
  }();
  return d;
}

void BM_FlateDecode(benchmark::State& state) {
  const FlateData& f = Flate();
  std::vector<filter::Step> steps = {{"FlateDecode", nullptr}};
  for (auto _ : state) {
    filter::Decoded d = filter::Decode(f.packed, steps, 0);
    if (d.bytes.size() != f.plain.size()) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(d.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.plain.size()));
  state.counters["ratio"] = static_cast<double>(f.plain.size()) / f.packed.size();
}
BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);

// zlib alone, told the output size in advance: the floor for any FlateDecode.
void BM_BareInflate(benchmark::State& state) {
  const FlateData& f = Flate();
  for (auto _ : state) {
    std::string out(f.plain.size(), '\0');
    uLongf n = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
               reinterpret_cast<const Bytef*>(f.packed.data()), f.packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);

// The QDF files of about 100 MB, made once and kept in the temporary folder: 0 is dense with
// objects (small content streams), 1 holds pages whose content streams make most of the bytes.
std::string MakeQdf(int which) {
  auto dir = std::filesystem::temp_directory_path() / "tavry-pdf-bench";
  std::filesystem::create_directories(dir);
  auto plain = dir / (which == 0 ? "objects.pdf" : "pages.pdf");
  auto qdf = dir / (which == 0 ? "objects-qdf.pdf" : "pages-qdf.pdf");
  if (!std::filesystem::exists(qdf)) {
    std::string make = "python3 '" + std::string(TAVRY_BENCH_DIR) + "/pdf_corpus.py' '" +
                       plain.string() + (which == 0 ? "' 64 16" : "' 90 400") +
                       " && qpdf --qdf --object-streams=disable '" + plain.string() + "' '" +
                       qdf.string() + "'";
    if (std::system(make.c_str()) != 0) return {};
  }
  return qdf.string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& QdfPath(int which) {
  static const std::string paths[2] = {MakeQdf(0), MakeQdf(1)};
  return paths[which];
}

const std::string& QdfBytes(int which) {
  static const std::string bytes[2] = {ReadAll(QdfPath(0)), ReadAll(QdfPath(1))};
  return bytes[which];
}

// Every indirect object as the file layer reads one, with its "endobj"; stream data is stepped
// over, as a reader does until something asks for it. The cross-reference table and trailer at
// the end are tokenized.
size_t ParseAll(std::string_view data) {
  obj::Parser p(data, 0);
  size_t objects = 0;
  while (p.Pos() < static_cast<int64_t>(data.size())) {
    const int64_t at = p.Pos();
    tavry::base::Result<obj::Indirect> r = p.ParseIndirect();
    if (!r.ok()) {
      p.SetPos(at);
      break;
    }
    objects++;
    if (r->data_offset >= 0) {
      size_t end = data.find("endstream", static_cast<size_t>(r->data_offset));
      p.SetPos(end == data.npos ? static_cast<int64_t>(data.size()) : end + 9);
    }
    const int64_t after = p.Pos();
    lex::Token t = p.Scanner().Next();
    if (t.kind != lex::Kind::kKeyword || t.raw != "endobj") p.SetPos(after);
  }
  lex::Scanner rest(data);
  rest.SetPos(p.Pos());
  while (rest.Next().kind != lex::Kind::kEOF) {
  }
  return objects;
}

void BM_ParseQdf(benchmark::State& state) {
  const std::string& data = QdfBytes(static_cast<int>(state.range(0)));
  if (data.empty()) return state.SkipWithError("no QDF file (python3 and qpdf are needed)");
  size_t objects = 0;
  for (auto _ : state) benchmark::DoNotOptimize(objects = ParseAll(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["MB"] = static_cast<double>(data.size()) / 1e6;
}
BENCHMARK(BM_ParseQdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using tavry::bench::ChildSeconds;
using tavry::bench::Median;
using tavry::bench::ThreadSeconds;

// Ours and mutool's object dump, alternately, so that both see the same machine load; each is
// timed by the processor time it used (the shell around mutool included), which a loaded machine
// disturbs less than the clock on the wall.
void BM_ParseVsMutool(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& data = QdfBytes(which);
  if (data.empty()) return state.SkipWithError("no QDF file (python3 and qpdf are needed)");
  if (std::system("command -v mutool >/dev/null") != 0) return state.SkipWithError("no mutool");
  const std::string mutool = "mutool show '" + QdfPath(which) + "' grep > /dev/null";
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    double t0 = ThreadSeconds();
    benchmark::DoNotOptimize(ParseAll(data));
    ours.push_back(ThreadSeconds() - t0);
    double c0 = ChildSeconds();
    if (std::system(mutool.c_str()) != 0) return state.SkipWithError("mutool failed");
    theirs.push_back(ChildSeconds() - c0);
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  state.counters["ours_MBps"] = mb / Median(ours);
  state.counters["mutool_MBps"] = mb / Median(theirs);
  state.counters["mutool_over_ours"] = Median(theirs) / Median(ours);
}
BENCHMARK(BM_ParseVsMutool)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_ContentScan(benchmark::State& state) {
  static const std::string text = ContentText(32 << 20);
  size_t ops = 0;
  for (auto _ : state) {
    content::Scanner s(text);
    ops = 0;
    while (s.Next().first != content::Op::kEOF) ops++;
    benchmark::DoNotOptimize(ops);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["operators"] = static_cast<double>(ops);
}
BENCHMARK(BM_ContentScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
