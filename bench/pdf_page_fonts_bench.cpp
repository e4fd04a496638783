// Page fonts, tiling patterns and the glyph atlas, each against a baseline in the same run
// (processor time, since the machine is shared):
// - BM_TextPagesFontsVsOutlines: text-heavy fixture pages converted with page fonts and with
//   glyph paths, alternately: SVG bytes and Convert time of each;
// - BM_AtlasPerGlyph: encoding glyphs of a realistic size into the atlas, against fetching their
//   outlines alone;
// - BM_PatternPageVsMutool: a page of 25-copy tiling patterns through Convert, against
//   `mutool draw -F svg` of the same page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdfrender/font/synth/synth.h"
#include "pdfrender/renderer.h"
#include "peer_timing.h"

namespace {

using namespace tavry::pdfrender;
using tavry::bench::ChildSeconds;
using tavry::bench::Median;
using tavry::bench::Quote;
using tavry::bench::ReadAll;
using tavry::bench::ThreadSeconds;

const char* const kTextFiles[] = {
    "poppler-test/unittestcases/searchAcrossLines.pdf",
    "poppler-test/unittestcases/truetype.pdf",
    "poppler-test/unittestcases/russian.pdf",
    "pdf-differences/NegativeFontSize/NegativeFontSize.pdf",
    "pdf-differences/Type3WordSpacing/Type3Test.pdf",
};

void BM_TextPagesFontsVsOutlines(benchmark::State& state) {
  const std::filesystem::path root = std::filesystem::path(TAVRY_SHARED_DIR) / "fixtures" / "pdf";
  std::vector<std::string> files;
  for (const char* f : kTextFiles) {
    // Only the fixtures present in this checkout take part, so figures compare between runs only
    // when the same files are there. They are read into memory here, which keeps disk time out of
    // the loop.
    if (std::filesystem::exists(root / f)) files.push_back(ReadAll(root / f));
  }
  // An empty list would leave the byte ratio below as 0 / 0.
  if (files.empty()) return state.SkipWithError("no fixtures");
  double font_bytes = 0, path_bytes = 0;
  std::vector<double> font_s, path_s;
  for (auto _ : state) {
    // Bytes start again at zero in every iteration, so the counters give the size of one pass over
    // the files, while the times gather one sample a pass for the median.
    font_bytes = path_bytes = 0;
    double fonts = 0, paths = 0;
    for (const std::string& bytes : files) {
      auto doc = OpenBytes(bytes);
      if (!doc.ok()) continue;
      for (int i = 0; i < std::min((*doc)->NumPages(), 10); i++) {
        // Both modes run back to back on the same page, so that a change in the machine's load
        // falls on both rather than on one.
        for (bool glyph_paths : {false, true}) {
          const double t0 = ThreadSeconds();
          auto page = (*doc)->Convert({}, i, {.glyph_paths = glyph_paths});
          const double t = ThreadSeconds() - t0;
          // A failed conversion adds neither time nor bytes to its mode.
          if (!page.ok()) continue;
          (glyph_paths ? paths : fonts) += t;
          (glyph_paths ? path_bytes : font_bytes) += static_cast<double>(page->svg.size());
        }
      }
    }
    font_s.push_back(fonts);
    path_s.push_back(paths);
  }
  state.counters["fonts_svg_kB"] = font_bytes / 1e3;
  state.counters["paths_svg_kB"] = path_bytes / 1e3;
  // Above 1 means that page fonts give the smaller SVG.
  state.counters["paths_over_fonts_bytes"] = path_bytes / font_bytes;
  state.counters["fonts_ms"] = Median(font_s) * 1e3;
  state.counters["paths_ms"] = Median(path_s) * 1e3;
}
// The fixed count keeps the library from choosing its own, so the medians rest on five samples.
BENCHMARK(BM_TextPagesFontsVsOutlines)->Iterations(5)->Unit(benchmark::kMillisecond);

// Glyphs of about the size of a text face's: two contours of 24 curves.
struct Glyphs : display::GlyphSource {
  std::vector<geom::Path> paths;
  Glyphs() {
    // The centre shifts with g % 97, so the outlines repeat: glyph 97 has the shape of glyph 0,
    // under another id.
    for (int g = 0; g < 4096; g++) {
      geom::Path p;
      for (int contour = 0; contour < 2; contour++) {
        // Radii are 0.3 and 0.2. The rightmost point of any glyph is 0.35 + 0.096 + 0.3 = 0.746,
        // so all outlines stay inside the unit square.
        const double r = 0.3 - 0.1 * contour, cx = 0.35 + 0.001 * (g % 97), cy = 0.35;
        p.verbs.push_back(display::Verb::kMove);
        p.pts.push_back({cx + r, cy});
        for (int k = 1; k <= 24; k++) {
          // Each curve spans 15 degrees, and its inner control points lie on the circle 0.08
          // radians from either end. Curve 24 ends at a full turn, back at the move point, so
          // closing adds no visible edge. A contour holds 1 + 24 × 3 = 73 points; the close verb
          // takes none.
          const double a0 = (k - 1) * M_PI / 12, a1 = k * M_PI / 12;
          p.verbs.push_back(display::Verb::kCubic);
          p.pts.push_back({cx + r * std::cos(a0 + 0.08), cy + r * std::sin(a0 + 0.08)});
          p.pts.push_back({cx + r * std::cos(a1 - 0.08), cy + r * std::sin(a1 - 0.08)});
          p.pts.push_back({cx + r * std::cos(a1), cy + r * std::sin(a1)});
        }
        p.verbs.push_back(display::Verb::kClose);
      }
      paths.push_back(std::move(p));
    }
  }
  // Returns a copy, whose cost is part of the outline-only figure. The id is not checked and must
  // lie in 0 to 4095.
  geom::Path Outline(int64_t gid) const override { return paths[static_cast<size_t>(gid)]; }
  std::optional<std::pair<int, bool>> AtlasUnits() const override { return std::pair(2048, true); }
};

void BM_AtlasPerGlyph(benchmark::State& state) {
  auto src = std::make_shared<const Glyphs>();
  const auto n = static_cast<int64_t>(src->paths.size());
  std::vector<double> encode, fetch;
  for (auto _ : state) {
    // A new atlas for each iteration, so that no glyph encoded in the last one carries over.
    font::synth::Atlas atlas;
    double t0 = ThreadSeconds();
    for (int64_t g = 0; g < n; g++) benchmark::DoNotOptimize(atlas.Glyph(src, g));
    encode.push_back((ThreadSeconds() - t0) / static_cast<double>(n));
    t0 = ThreadSeconds();
    for (int64_t g = 0; g < n; g++) benchmark::DoNotOptimize(src->Outline(g));
    fetch.push_back((ThreadSeconds() - t0) / static_cast<double>(n));
  }
  state.counters["atlas_us_per_glyph"] = Median(encode) * 1e6;
  state.counters["outline_only_us_per_glyph"] = Median(fetch) * 1e6;
}
BENCHMARK(BM_AtlasPerGlyph)->Iterations(9)->Unit(benchmark::kMillisecond);

// A 600 by 800 page of 12 rectangles filled with three patterns: two whose cell content reaches
// two steps past the cell on every side (25 copies), and one nesting the first.
std::string PatternPage() {
  std::string content;
  // i % 3 picks both pattern and column, i / 3 the row, so each pattern fills one column.
  // Rectangle 7 uses P1 at (210, 400).
  for (int i = 0; i < 12; i++) {
    content += "/Pattern cs /P" + std::to_string(i % 3) + " scn " +
               std::to_string(20 + (i % 3) * 190) + " " + std::to_string(20 + (i / 3) * 190) +
               " 180 180 re f\n";
  }
  // An object's number is its index here plus one, so the order of the pushes below is fixed:
  // content must become 4 and the patterns 5, 6 and 7, as the page names them.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R /Resources << "
      "/Pattern << /P0 5 0 R /P1 6 0 R /P2 7 0 R >> >> >>"};
  auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  };
  objs.push_back(stream("", content));
  const std::string cell = "/PatternType 1 /PaintType 1 /TilingType 1 /Resources << >> ";
  // The content spans -14 to 24 on a step of 10, so copies shifted by -2 to 2 steps touch a given
  // cell: 5 × 5 = 25.
  objs.push_back(
      stream(cell + "/BBox [-15 -15 25 25] /XStep 10 /YStep 10",
             "1 0 0 rg -14 -14 m 24 -14 l 5 24 l f 0 0 1 RG 1 w 1 j -12 22 m 22 -12 l S"));
  objs.push_back(stream(cell + "/BBox [-16 -16 24 24] /XStep 8 /YStep 8 /Matrix [1 0.3 -0.3 1 0 0]",
                        "0 0.6 0 rg 4 4 m 24 0 24 24 4 24 c -16 24 -16 0 4 4 c f"));
  objs.push_back(stream(cell + "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << /Pattern << "
                               "/Q 5 0 R >> >>",
                        "/Pattern cs /Q scn 0 0 6 6 re f"));
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); i++) {
    // Taken before the object is appended, since the table must point at its first byte.
    offs.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t x = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char line[32];
    // A table entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter, a
    // space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
  return out;
}

void BM_PatternPageVsMutool(benchmark::State& state) {
  const bool mutool = std::system("command -v mutool >/dev/null") == 0;
  const std::string pdf = PatternPage();
  const auto dir = std::filesystem::temp_directory_path() / "tavry-pattern-bench";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // mutool reads it.
  std::ofstream(dir / "p.pdf", std::ios::binary) << pdf;
  std::vector<double> ours, peer;
  size_t bytes = 0;
  for (auto _ : state) {
    // Reopened each time so that no conversion starts from a document already used. Opening is
    // left out of our time, whereas mutool's includes starting up, parsing and writing its file.
    auto doc = OpenBytes(pdf);
    if (!doc.ok()) return state.SkipWithError("did not open");
    const double t0 = ThreadSeconds();
    auto page = (*doc)->Convert({}, 0);
    ours.push_back(ThreadSeconds() - t0);
    if (!page.ok()) return state.SkipWithError("did not convert");
    bytes = page->svg.size();
    if (mutool) {
      const double c0 = ChildSeconds();
      // mutool replaces %d with the page number, which gives the m1.svg measured below.
      const std::string cmd = "mutool draw -q -F svg -o " + Quote((dir / "m%d.svg").string()) +
                              " " + Quote((dir / "p.pdf").string()) + " >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) peer.push_back(ChildSeconds() - c0);
    }
  }
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["ours_svg_kB"] = static_cast<double>(bytes) / 1e3;
  // Only successful runs leave a sample, so without mutool, or if it fails every time, its
  // counters are left out and the size of a file that was not written is never asked for.
  if (!peer.empty()) {
    state.counters["mutool_ms"] = Median(peer) * 1e3;
    state.counters["mutool_svg_kB"] =
        static_cast<double>(std::filesystem::file_size(dir / "m1.svg")) / 1e3;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PatternPageVsMutool)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
