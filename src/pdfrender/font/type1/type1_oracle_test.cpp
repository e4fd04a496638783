// Installed Type 1 programs (PFA and PFB) and the Type 1 font files embedded in the corpus PDFs,
// against fontTools and FreeType: glyph names in order, the encoding, the matrix, and every
// glyph's outline and advance. Where the two oracles disagree on a glyph only ours running to
// an end is required.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "pdfrender/font/truetype/outline_test_util.h"
#include "pdfrender/font/type1/type1.h"
#include "pdfrender/font/type1/type1_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::type1 {
namespace {

namespace fs = std::filesystem;
namespace pt = ::tavry::pdfrender::testing;

// Prints one JSON object. The fontTools half fills names, encoding, matrix and tools; the FreeType
// half fills freetype. Both glyph maps hold name -> [advance, pen commands]. Each half has its own
// try, so a failure in one still leaves the other usable. "tools" is assigned last, so its
// presence means the fontTools half ran to its end. FreeType's decompose reports no closing step,
// so a Z is added before each later move and after the last contour. RecPen is not defined here:
// callers put kPythonPen in front.
const char kScript[] = R"py(
import json, os, sys, tempfile
import freetype
from fontTools.t1Lib import T1Font
path = sys.argv[1]
out = {}
try:
    # fontTools needs the trailer that embedded programs usually leave out.
    data = open(path, "rb").read()
    tools_path = path
    if b"cleartomark" not in data:
        # A copy of its own: the program read may be an installed font's.
        fd, tools_path = tempfile.mkstemp(suffix=".t1")
        with os.fdopen(fd, "wb") as t:
            t.write(data + b"\n" + b"0" * 512 + b"\ncleartomark\n")
    try:
        f = T1Font(tools_path)
        f.parse()
    finally:
        if tools_path != path:
            os.remove(tools_path)
    cs, gs = f["CharStrings"], f.getGlyphSet()
    enc = f.font.get("Encoding", [".notdef"] * 256)
    out["names"] = list(cs.keys())
    out["encoding"] = ["" if n == ".notdef" else n for n in enc]
    out["matrix"] = list(f.font.get("FontMatrix", [0.001, 0, 0, 0.001, 0, 0]))
    glyphs = {}
    for name in cs.keys():
        pen = RecPen(gs)
        gs[name].draw(pen)
        glyphs[name] = [gs[name].width, pen.out]
    out["tools"] = glyphs
except Exception as e:
    out["tools_error"] = repr(e)
try:
    face = freetype.Face(path)
    glyphs = {}
    for i in range(face.num_glyphs):
        name = face.get_glyph_name(i).decode("latin-1")
        face.load_glyph(i, freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_NO_HINTING)
        cmds = []
        def move(a, ctx):
            if cmds: cmds.append(["Z"])
            cmds.append(["M", [a.x, a.y]])
        def line(a, ctx): cmds.append(["L", [a.x, a.y]])
        def cubic(a, b, c, ctx): cmds.append(["C", [a.x, a.y], [b.x, b.y], [c.x, c.y]])
        def conic(a, b, ctx): raise ValueError("conic")
        face.glyph.outline.decompose(None, move_to=move, line_to=line, conic_to=conic,
                                     cubic_to=cubic)
        if cmds: cmds.append(["Z"])
        glyphs[name] = [face.glyph.metrics.horiAdvance, cmds]
    out["freetype"] = glyphs
except Exception as e:
    out["freetype_error"] = repr(e)
print(json.dumps(out))
)py";

// Both modules must import for the status to be 0; with just one of them the tests skip.
bool HaveOracles() {
  return pt::RunCommand("/usr/bin/python3 -c 'import fontTools, freetype'").status == 0;
}

struct Tally {
  int glyphs = 0;    // compared with fontTools
  int disputed = 0;  // fontTools and FreeType disagree
};

// FreeType keeps unscaled outlines in whole units, so it agrees with fontTools within one; it
// also applies a font matrix other than the usual 1/1000 scale, relative to that scale.
bool OraclesAgree(const nlohmann::json& tools, const nlohmann::json& ft, const geom::Matrix& m) {
  // For the usual 0.001 matrix this is the identity. With a matrix of 0.002 it scales by 2, so a
  // fontTools advance of 500 is expected as 1000 from FreeType.
  const geom::Matrix rel{m.a * 1000, m.b * 1000, m.c * 1000, m.d * 1000, m.e * 1000, m.f * 1000};
  if (std::abs(tools[0].get<double>() * rel.a - ft[0].get<double>()) > 1) return false;
  // An empty string from CompareOutlines means that the outlines match; the 1 is the tolerance in
  // font units.
  return font::testing::CompareOutlines(font::testing::PathFromPen(tools[1]).Transform(rel),
                                        font::testing::PathFromPen(ft[1]), 1) == "";
}

// `file` must hold the same program as `bytes`: our parser reads the bytes, the oracles read the
// file. A failed ASSERT returns from this function only, so the caller's loop goes on to its next
// font, and the tally keeps what was counted so far.
void CheckFont(const std::string& bytes, const fs::path& file, const std::string& label,
               Tally& tally) {
  base::Result<Font> f =
      Parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  pt::CommandResult r = pt::RunCommand(
      "/usr/bin/python3 -c " + pt::ShellQuote(std::string(font::testing::kPythonPen) + kScript) +
      " " + pt::ShellQuote(file.string()));
  // The script catches the errors of both oracles and prints them as JSON, so a non-zero status
  // points to Python itself, such as a failed import, and not to a font that was refused.
  ASSERT_EQ(r.status, 0) << label;
  nlohmann::json want = nlohmann::json::parse(r.out);
  // The names, encoding and matrix may already be set when fontTools fails later on, so "tools" is
  // the key to test.
  if (!want.contains("tools")) {
    // fontTools refused the program: ours must still come to an end on every glyph.
    if (f.ok()) {
      for (const std::string& name : f->GlyphNames()) (void)f->Outline(name);
    }
    return;
  }
  ASSERT_TRUE(f.ok()) << label << ": " << f.error().Text();
  // This is the check of glyph order. The loop over "tools" below can't make it, because
  // nlohmann::json iterates an object's keys sorted by name.
  EXPECT_EQ(f->GlyphNames(), want["names"].get<std::vector<std::string>>()) << label;
  std::vector<double> m = want["matrix"];
  EXPECT_EQ(f->font_matrix, (geom::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]})) << label;
  const std::vector<std::string> enc = want["encoding"];
  // The script turns .notdef into "", which is how our encoding shows a code without a glyph.
  for (size_t code = 0; code < 256; code++) {
    EXPECT_EQ(f->encoding[code], enc[code]) << label << " code " << code;
  }
  // When FreeType refused the whole font this stays null, and each glyph is then held to fontTools
  // alone.
  const nlohmann::json* ft = want.contains("freetype") ? &want["freetype"] : nullptr;
  for (const auto& [name, glyph] : want["tools"].items()) {
    // Outline runs, and the glyph must be found, before the dispute check, so a disputed glyph is
    // still drawn once by our code.
    Font::GlyphOutline got = f->Outline(name);
    ASSERT_TRUE(got.found) << label << " " << name;
    // A name FreeType doesn't list counts as disputed too. The matrix passed is ours, compared
    // with fontTools' above.
    if (ft != nullptr &&
        (!ft->contains(name) || !OraclesAgree(glyph, (*ft)[name], f->font_matrix))) {
      tally.disputed++;
      continue;
    }
    tally.glyphs++;
    ASSERT_EQ(got.width, glyph[0].get<double>()) << label << " " << name;
    // Our path is compared with fontTools in unscaled glyph units, so the font matrix plays no
    // part and the tolerance only has to absorb floating-point noise.
    ASSERT_EQ(font::testing::CompareOutlines(got.path, font::testing::PathFromPen(glyph[1]), 1e-6),
              "")
        << label << " " << name;
  }
}

const char kPfaDir[] = "/usr/share/fonts/type1/urw-base35";
const char kPfbDir[] = "/usr/share/fonts/X11/Type1";

// The PFB form of a font whose PFA form is installed too, or nothing.
std::optional<fs::path> PfaTwin(const fs::path& pfb) {
  if (pfb.extension() != ".pfb") return std::nullopt;
  // x.pfb is looked up as x.t1 directly in kPfaDir; subdirectories are not searched for twins.
  fs::path pfa = fs::path(kPfaDir) / pfb.filename().replace_extension(".t1");
  if (!fs::exists(pfa)) return std::nullopt;
  return pfa;
}

std::vector<fs::path> ProgramsIn(std::initializer_list<const char*> dirs) {
  std::vector<fs::path> out;
  for (const char* dir : dirs) {
    // recursive_directory_iterator throws on a directory that doesn't exist, and a machine may
    // have only some of these.
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".t1" || ext == ".pfb" || ext == ".pfa")) {
        out.push_back(e.path());
      }
    }
  }
  // Directory iteration has no fixed order. Each shard builds this list for itself, so the order
  // must be the same every time, or a font could be checked by two shards or by none.
  std::sort(out.begin(), out.end());
  return out;
}

// Each installed font once: a PFB whose PFA twin is installed is checked against that twin.
std::vector<fs::path> InstalledPrograms() {
  std::vector<fs::path> out = ProgramsIn({kPfaDir, kPfbDir, "/usr/share/groff"});
  // Dropping these loses no coverage of the PFB reader: Type1FormsTest compares each dropped file
  // with its twin.
  std::erase_if(out, [](const fs::path& p) { return PfaTwin(p).has_value(); });
  return out;
}

// The parameter is the shard's number, which is also the index of the first font it takes.
class Type1InstalledTest : public ::testing::TestWithParam<size_t> {};

// The fonts are split into shards, which run in parallel: each costs the oracles about a second.
TEST_P(Type1InstalledTest, MatchesOracles) {
  if (!HaveOracles()) GTEST_SKIP() << "python3-fonttools or python3-freetype is not installed";
  std::vector<fs::path> files = InstalledPrograms();
  if (files.empty()) GTEST_SKIP() << "no Type 1 fonts installed (fonts-urw-base35)";
  Tally tally;
  // Shard s takes fonts s, s + kShards, s + 2 * kShards and so on. With fewer fonts than shards,
  // the last shards check nothing and pass.
  for (size_t i = GetParam(); i < files.size(); i += pt::kShards) {
    CheckFont(pt::ReadFile(files[i]), files[i], files[i].string(), tally);
  }
  std::cout << tally.glyphs << " glyphs matched, " << tally.disputed << " disputed\n";
}

// Range leaves out its end, so the shards are 0 to kShards - 1 and together cover every index of
// the list once.
INSTANTIATE_TEST_SUITE_P(Shards, Type1InstalledTest, ::testing::Range<size_t>(0, pt::kShards));

// The URW fonts come in both forms: the segmented one reads as the plain one does.
TEST(Type1FormsTest, PfbFormsReadAsTheirPfaTwins) {
  // Counts the pairs compared, so that a machine without any reports a skip instead of an empty
  // pass.
  int pairs = 0;
  for (const fs::path& pfb : ProgramsIn({kPfbDir})) {
    std::optional<fs::path> pfa = PfaTwin(pfb);
    if (!pfa) continue;
    const std::string a = pt::ReadFile(pfb), b = pt::ReadFile(*pfa);
    base::Result<Font> fa = Parse(std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()));
    base::Result<Font> fb = Parse(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    ASSERT_TRUE(fa.ok() && fb.ok()) << pfb;
    ASSERT_EQ(fa->GlyphNames(), fb->GlyphNames()) << pfb;
    EXPECT_EQ(fa->encoding, fb->encoding) << pfb;
    EXPECT_EQ(fa->font_matrix, fb->font_matrix) << pfb;
    for (const std::string& name : fa->GlyphNames()) {
      // Both forms go through the same parser and interpreter, so widths, verbs and points must be
      // equal exactly, with no tolerance.
      Font::GlyphOutline ga = fa->Outline(name), gb = fb->Outline(name);
      ASSERT_EQ(ga.width, gb.width) << pfb << " " << name;
      ASSERT_EQ(ga.path.verbs, gb.path.verbs) << pfb << " " << name;
      ASSERT_EQ(ga.path.pts, gb.path.pts) << pfb << " " << name;
    }
    pairs++;
  }
  if (pairs == 0) GTEST_SKIP() << "fonts-urw-base35 is not installed in both forms";
}

// The /FontFile streams of the corpus, as qpdf decodes them.
TEST(Type1CorpusTest, EmbeddedProgramsMatchOracles) {
  if (!HaveOracles() || !pt::HaveTool("qpdf")) GTEST_SKIP() << "qpdf or the oracles are missing";
  std::optional<fs::path> dir = pt::Fixtures("pdf");
  if (!dir) GTEST_SKIP() << "fixtures/pdf is absent";
  // The process id keeps test processes running side by side from overwriting each other's file.
  // Within this test the one path is reused for each program.
  fs::path program = fs::temp_directory_path() / ("type1-corpus-" + std::to_string(getpid()));
  Tally tally;
  int programs = 0;
  for (const pt::EmbeddedFont& font : pt::CorpusFontFiles(*dir)) {
    // An exact match: /FontFile2 and /FontFile3 streams hold other font formats and are passed
    // over.
    if (font.key != "/FontFile") continue;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the oracles open it. Opening truncates, so nothing of a longer previous program
    // remains.
    std::ofstream(program, std::ios::binary) << font.bytes;
    programs++;
    CheckFont(font.bytes, program, font.label, tally);
  }
  fs::remove(program);
  std::cout << programs << " programs, " << tally.glyphs << " glyphs matched, " << tally.disputed
            << " disputed\n";
  // A corpus that yields no Type 1 program would otherwise pass without comparing anything.
  EXPECT_GT(programs, 0);
}

// A negative lenIV marks charstrings stored without encryption; FreeType reads them so too.
// (fontTools does not read this hand-made program at all.)
TEST(Type1OracleTest, NegativeLenIVStoresPlainCharStrings) {
  if (!HaveOracles()) GTEST_SKIP() << "python3-fonttools or python3-freetype is not installed";
  testing::ProgramSpec spec;
  // A negative len_iv makes the test writer store charstrings as they are; write_len_iv is needed
  // as well, so that the font declares it to its readers.
  spec.len_iv = -1;
  spec.write_len_iv = true;
  // "A" starts at its side bearing and runs (20, 0), (120, 0), (120, 100) before it closes.
  spec.glyphs = {{".notdef", testing::Assemble("0 250 hsbw endchar")},
                 {"A", testing::Assemble("20 500 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto "
                                         "closepath endchar")}};
  fs::path file = fs::temp_directory_path() / ("type1-leniv-" + std::to_string(getpid()));
  const std::string bytes = testing::Pfa(spec, true);
  std::ofstream(file, std::ios::binary) << bytes;
  pt::CommandResult r = pt::RunCommand(
      "/usr/bin/python3 -c " + pt::ShellQuote(std::string(font::testing::kPythonPen) + kScript) +
      " " + pt::ShellQuote(file.string()));
  // Removed before the first assertion, so a failure leaves no file behind.
  fs::remove(file);
  fs::remove(file.string() + ".trailer");
  ASSERT_EQ(r.status, 0);
  nlohmann::json want = nlohmann::json::parse(r.out)["freetype"];
  base::Result<Font> f =
      Parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(f.ok());
  for (const char* name : {".notdef", "A"}) {
    Font::GlyphOutline got = f->Outline(name);
    EXPECT_EQ(got.width, want[name][0].get<double>()) << name;
    // The coordinates are all whole numbers, so FreeType's rounding to whole units changes nothing
    // and the tolerance can be 0.
    EXPECT_EQ(
        font::testing::CompareOutlines(got.path, font::testing::PathFromPen(want[name][1]), 0), "")
        << name;
  }
  // Without this, two empty outlines would agree and the test would pass with nothing drawn.
  EXPECT_FALSE(f->Outline("A").path.verbs.empty());
}

}  // namespace
}  // namespace tavry::pdfrender::font::type1
