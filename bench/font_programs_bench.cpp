// Outlines of every glyph, and the parse of each font (TrueType, CFF, Type 1), against FreeType
// on the same bytes:
// FT_Load_Glyph unscaled and unhinted with FT_Outline_Decompose, and FT_New_Memory_Face.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/truetype/truetype.h"
#include "pdfrender/font/type1/type1.h"

namespace {

namespace cff = tavry::pdfrender::font::cff;
namespace tt = tavry::pdfrender::font::truetype;
namespace type1 = tavry::pdfrender::font::type1;

// One font for each parser: the first goes to the TrueType one, the second, a collection, to the
// CFF one, the third to the Type 1 one. The paths are fixed, so on a machine without a file Bytes
// gives no data.
const char kLiberation[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char kNotoCjk[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char kNimbusSans[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

// Reads each file once and keeps it until the program ends, so a FreeType face, which reads from
// the caller's memory, can rely on the buffer. The reference holds only until a call with a path
// not yet cached, since that may grow the vector and move its entries; each benchmark asks for a
// single path.
const std::vector<uint8_t>& Bytes(const char* path) {
  static std::vector<std::pair<std::string, std::vector<uint8_t>>> cache;
  for (const auto& [p, b] : cache) {
    if (p == path) return b;
  }
  // A file that can't be opened yields an empty vector, cached like any other, so the disk isn't
  // tried again.
  std::ifstream in(path, std::ios::binary);
  cache.emplace_back(path, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  return cache.back().second;
}

FT_Library Library() {
  // Initialised on the first call and shared by both FreeType runners, so that not every opened
  // face pays for setting up the library.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Serves moves and lines, which carry one point each; the callbacks below add two for a conic
// (control and end) and three for a cubic. A move, two lines and a conic thus add 1 + 1 + 1 + 2 =
// 5. Each returns 0 because any other value makes FT_Outline_Decompose stop early.
int CountPoint(const FT_Vector*, void* n) {
  ++*static_cast<size_t*>(n);
  return 0;
}
int CountTwo(const FT_Vector*, const FT_Vector*, void* n) {
  *static_cast<size_t*>(n) += 2;
  return 0;
}
int CountThree(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* n) {
  *static_cast<size_t*>(n) += 3;
  return 0;
}

void FreeTypeOutlines(benchmark::State& state, const char* path) {
  const std::vector<uint8_t>& bytes = Bytes(path);
  FT_Face face = nullptr;
  // Face index 0 takes the first font of the file, which matters for the collection, as that can
  // hold several.
  if (bytes.empty() || FT_New_Memory_Face(Library(), bytes.data(),
                                          static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
    state.SkipWithError("font not installed");
    return;
  }
  FT_Outline_Funcs funcs{CountPoint, CountPoint, CountTwo, CountThree, 0, 0};
  size_t points = 0;
  for (auto _ : state) {
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      // Without scaling, no size has to be set on the face first. A glyph that fails to load adds
      // no points, yet the "glyphs" counter still includes it.
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) !=
          0) {
        continue;
      }
      // Each load overwrites the face's glyph slot, so the outline has to be walked before the
      // next one.
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
    }
  }
  benchmark::DoNotOptimize(points);
  state.counters["glyphs"] = static_cast<double>(face->num_glyphs);
  FT_Done_Face(face);
}

void FreeTypeParse(benchmark::State& state, const char* path) {
  const std::vector<uint8_t>& bytes = Bytes(path);
  for (auto _ : state) {
    // The face is opened and freed within one iteration, so the time covers the teardown as well.
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(Library(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) !=
        0) {
      state.SkipWithError("font not installed");
      return;
    }
    FT_Done_Face(face);
  }
}

void BM_OursTrueTypeOutlines(benchmark::State& state) {
  // Parsed once ahead of the loop, which leaves only the outlines to be timed.
  tavry::base::Result<tt::Font> font = tt::Parse(Bytes(kLiberation));
  if (!font.ok()) return state.SkipWithError("font not installed");
  size_t points = 0;
  for (auto _ : state) {
    for (int g = 0; g < font->num_glyphs; ++g) points += font->Outline(g).pts.size();
  }
  benchmark::DoNotOptimize(points);
  state.counters["glyphs"] = font->num_glyphs;
}

void BM_OursCffOutlines(benchmark::State& state) {
  tavry::base::Result<cff::Font> font = cff::Parse(Bytes(kNotoCjk));
  if (!font.ok()) return state.SkipWithError("font not installed");
  size_t points = 0;
  for (auto _ : state) {
    for (int g = 0; g < font->NumGlyphs(); ++g) points += font->Outline(g).path.pts.size();
  }
  benchmark::DoNotOptimize(points);
  state.counters["glyphs"] = font->NumGlyphs();
}

void BM_OursTrueTypeParse(benchmark::State& state) {
  // The look-up in Bytes is timed too; once the font is cached it is a scan of at most three
  // paths.
  for (auto _ : state) benchmark::DoNotOptimize(tt::Parse(Bytes(kLiberation)).ok());
}

void BM_OursCffParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cff::Parse(Bytes(kNotoCjk)).ok());
}

void BM_OursType1Outlines(benchmark::State& state) {
  tavry::base::Result<type1::Font> font = type1::Parse(Bytes(kNimbusSans));
  if (!font.ok()) return state.SkipWithError("font not installed");
  size_t points = 0;
  for (auto _ : state) {
    // Glyphs are asked for by name here, while the FreeType side goes by index, so listing the
    // names once an iteration and finding each glyph by its name are part of the time.
    for (const std::string& name : font->GlyphNames())
      points += font->Outline(name).path.pts.size();
  }
  benchmark::DoNotOptimize(points);
  state.counters["glyphs"] = font->NumGlyphs();
}

void BM_OursType1Parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(type1::Parse(Bytes(kNimbusSans)).ok());
}

void BM_FreeTypeTrueTypeOutlines(benchmark::State& s) { FreeTypeOutlines(s, kLiberation); }
void BM_FreeTypeCffOutlines(benchmark::State& s) { FreeTypeOutlines(s, kNotoCjk); }
void BM_FreeTypeTrueTypeParse(benchmark::State& s) { FreeTypeParse(s, kLiberation); }
void BM_FreeTypeCffParse(benchmark::State& s) { FreeTypeParse(s, kNotoCjk); }
void BM_FreeTypeType1Outlines(benchmark::State& s) { FreeTypeOutlines(s, kNimbusSans); }
void BM_FreeTypeType1Parse(benchmark::State& s) { FreeTypeParse(s, kNimbusSans); }

// Alternating ours and FreeType's keeps a slow minute from favouring either.
BENCHMARK(BM_OursTrueTypeOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeTrueTypeOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursCffOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeCffOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursTrueTypeParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeTrueTypeParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursCffParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeCffParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursType1Outlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeType1Outlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursType1Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeType1Parse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
