// Fonts without programs: the first use of a built-in face (inflate and parse) beside inflating
// the same stream alone with zlib; a synthesized glyph (bold and slanted) beside the same glyph
// drawn plain; and the installed-font scan of a small CJK tree beside fc-list over the same tree
// with a configuration and cache of its own.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdfrender/data/data.h"
#include "pdfrender/font/subst/face.h"
#include "pdfrender/font/subst/synth.h"
#include "pdfrender/font/sysfont/sysfont.h"

namespace {

namespace subst = tavry::pdfrender::font::subst;
namespace sysfont = tavry::pdfrender::font::sysfont;
namespace fs = std::filesystem;

void BM_FirstUseOfBuiltinFace(benchmark::State& state) {
  const auto face = static_cast<subst::Face>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(subst::LoadFace(face));
}
BENCHMARK(BM_FirstUseOfBuiltinFace)
    ->Arg(subst::kSans)
    ->Arg(subst::kSerif + 3)
    ->Arg(subst::kDingbatsFace)
    ->Unit(benchmark::kMillisecond);

void BM_ZlibInflateOnly(benchmark::State& state) {
  const auto face = static_cast<subst::Face>(state.range(0));
  const std::string file = "data/" + std::string(subst::Installed(face).file) + ".z";
  std::string_view z = *tavry::pdfrender::data::File(file);
  std::vector<uint8_t> out(subst::FaceData(face).size());
  for (auto _ : state) {
    uLongf n = out.size();
    uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(z.data()), z.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ZlibInflateOnly)
    ->Arg(subst::kSans)
    ->Arg(subst::kSerif + 3)
    ->Arg(subst::kDingbatsFace)
    ->Unit(benchmark::kMillisecond);

subst::Result Styled(int weight, int angle) {
  subst::Result r;
  r.face = subst::kSans;
  r.weight = weight;
  r.italic_angle = angle;
  return r;
}

// Glyphs of "Hamburgefonstiv" in the sans face, drawn in turn.
const std::vector<int>& Glyphs() {
  static const std::vector<int> gids = [] {
    std::vector<int> out;
    const auto* cmap = subst::TrueTypeFace(subst::kSans)->Find(3, 1);
    for (char c : std::string("Hamburgefonstiv")) out.push_back(static_cast<int>(cmap->Lookup(c)));
    return out;
  }();
  return gids;
}

void BM_SynthesizedGlyph(benchmark::State& state) {
  const subst::Result r = Styled(700, -12);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(subst::Glyph(r, Glyphs()[i++ % Glyphs().size()]));
}
BENCHMARK(BM_SynthesizedGlyph);

void BM_PlainGlyph(benchmark::State& state) {
  const subst::Result r = Styled(400, 0);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(subst::Glyph(r, Glyphs()[i++ % Glyphs().size()]));
}
BENCHMARK(BM_PlainGlyph);

// The same glyphs of the same face through FreeType: loaded unhinted at 64 ppem, sheared,
// emboldened and walked, as the synthesized glyph is made.
void BM_FreeTypeSynthesizedGlyph(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  std::string_view data = subst::FaceData(subst::kSans);
  FT_Face face = nullptr;
  FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data.data()),
                     static_cast<FT_Long>(data.size()), 0, &face);
  FT_Set_Char_Size(face, 64 * 64, 0, 72, 72);
  FT_Matrix shear{0x10000, subst::SkewFromAngle(-12), 0, 0x10000};
  FT_Outline_Funcs walk{};
  walk.move_to = [](const FT_Vector*, void*) { return 0; };
  walk.line_to = [](const FT_Vector*, void*) { return 0; };
  walk.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 0; };
  walk.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 0; };
  size_t i = 0;
  for (auto _ : state) {
    FT_Load_Glyph(face, static_cast<FT_UInt>(Glyphs()[i++ % Glyphs().size()]),
                  FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    FT_Outline_Transform(&face->glyph->outline, &shear);
    FT_Outline_EmboldenXY(&face->glyph->outline, 70, 70);
    FT_Outline_Decompose(&face->glyph->outline, &walk, nullptr);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeSynthesizedGlyph);

// The CJK faces of the substitution tests, linked into a tree of their own.
const fs::path& Tree() {
  // Never destroyed, so the removal at exit still has its path.
  static const fs::path* root = [] {
    auto* made =
        new fs::path(fs::temp_directory_path() / ("bench-fonts-" + std::to_string(getpid())));
    const fs::path& r = *made;
    const std::pair<const char*, const char*> files[] = {
        {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "ja/ipag.ttf"},
        {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", "ja/ipagp.ttf"},
        {"/usr/share/fonts/truetype/arphic/uming.ttc", "zh/uming.ttc"},
        {"/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf", "ko/UnDotum.ttf"},
        {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "noto/NotoSansCJK.ttc"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "latin/sans.ttf"},
    };
    for (auto [from, to] : files) {
      if (!fs::exists(from)) continue;
      fs::create_directories((r / to).parent_path());
      fs::create_symlink(from, r / to);
    }
    std::ofstream(r / "fonts.conf")
        << "<?xml version=\"1.0\"?><fontconfig><dir>" << r.string() << "</dir><cachedir>"
        << (r / "cache").string() << "</cachedir></fontconfig>";
    std::atexit([] { fs::remove_all(Tree()); });
    return made;
  }();
  return *root;
}

void BM_InstalledFontScan(benchmark::State& state) {
  const std::vector<std::string> roots = {Tree().string()};
  size_t faces = 0;
  for (auto _ : state) faces = sysfont::Scan(roots)->ScanOrder().size();
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_InstalledFontScan)->Unit(benchmark::kMillisecond);

// fc-list with its cache warm (the first run fills it) and cold (the cache removed each time).
void BM_FcList(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  const std::string cmd =
      "FONTCONFIG_FILE=" + (Tree() / "fonts.conf").string() + " fc-list > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    state.SkipWithError("fc-list failed");
    return;
  }
  for (auto _ : state) {
    if (cold) fs::remove_all(Tree() / "cache");
    benchmark::DoNotOptimize(std::system(cmd.c_str()));
  }
}
BENCHMARK(BM_FcList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
