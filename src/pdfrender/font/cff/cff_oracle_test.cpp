// Installed CFF programs (OpenType, and CID-keyed in a collection) against fontTools: glyph
// names, CIDs, encodings, matrices, widths and Font DICT selection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/truetype/outline_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::cff {
namespace {

namespace pt = ::tavry::pdfrender::testing;

// Run with the pen source put in front of it, which has to define RecPen. It takes a path and a
// stride and prints one JSON object. "paths" and "advances" hold only every stride-th glyph, while
// "names" holds all of them. "widths" has one row per Font DICT, or a single row from the Top DICT
// when there is no FDArray. "encoding" appears for name-keyed fonts only, either as the name of a
// predefined encoding or as glyph ids by code with .notdef as 0.
const char kScript[] = R"py(
import io, json, sys
from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont
data = open(sys.argv[1], "rb").read()
if data[:4] in (b"OTTO", b"ttcf"):
    cff = TTFont(sys.argv[1], fontNumber=0, lazy=True)["CFF "].cff
else:
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
stride = int(sys.argv[2])
top = cff.topDictIndex[0]
cs = top.CharStrings
order = top.charset
out = {"n": len(order), "cid": hasattr(top, "ROS"), "names": order,
       "matrix": list(getattr(top, "FontMatrix", [0.001, 0, 0, 0.001, 0, 0]))}
fds = top.FDArray if hasattr(top, "FDArray") else [top]
out["widths"] = [[fd.Private.defaultWidthX, fd.Private.nominalWidthX,
                  len(getattr(fd.Private, "Subrs", []) or [])] for fd in fds]
out["fdmatrix"] = [list(fd.FontMatrix) if "FontMatrix" in fd.rawDict else None for fd in fds]
if hasattr(top, "FDSelect"):
    out["fdselect"] = list(top.FDSelect.gidArray)
enc = getattr(top, "Encoding", None)
if not out["cid"]:
    out["encoding"] = enc if isinstance(enc, str) else [top.charset.index(n) if n != ".notdef" else 0 for n in enc]
paths, widths = [], []
for name in order[::stride]:
    pen = RecPen(cs)
    cs[name].draw(pen)
    paths.append(pen.out)
    widths.append(cs[name].width)
out["paths"], out["advances"] = paths, widths
print(json.dumps(out))
)py";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool HaveFontTools() {
  return pt::RunCommand("/usr/bin/python3 -c 'import fontTools'").status == 0;
}

// The program in `bytes`, also stored at `path` for fontTools, with one glyph in `stride` drawn.
// `must_read`: fontTools failing is a fault of the test; otherwise ours need only come to an end.
void CheckFont(std::span<const uint8_t> bytes, const std::string& path, int stride,
               const std::string& label, bool must_read, int& compared) {
  // The font views `bytes`, so the caller's buffer has to stay alive until this function returns.
  base::Result<Font> f = Parse(bytes);
  pt::CommandResult r = pt::RunCommand(
      "/usr/bin/python3 -c " + pt::ShellQuote(std::string(font::testing::kPythonPen) + kScript) +
      " " + pt::ShellQuote(path) + " " + std::to_string(stride));
  if (r.status != 0 && !must_read) {
    // Without a reference result the outlines are still run, to show that each one ends. The loop
    // tests f.ok() first, so a font that failed to parse is never dereferenced.
    for (int g = 0; f.ok() && g < f->NumGlyphs(); ++g) (void)f->Outline(g);
    return;
  }
  ASSERT_EQ(r.status, 0) << label;
  ASSERT_TRUE(f.ok()) << label << ": " << f.error().Text();
  // Counted only once both sides have read the program, so the caller's total leaves out those
  // fontTools refused.
  compared++;
  nlohmann::json want = nlohmann::json::parse(r.out);
  // Has to stop the function on a mismatch, because the loops below index the fontTools arrays by
  // our glyph ids.
  ASSERT_EQ(f->NumGlyphs(), want["n"].get<int>()) << label;
  EXPECT_EQ(f->cid, want["cid"].get<bool>()) << label;
  std::vector<double> m = want["matrix"];
  EXPECT_EQ(f->font_matrix, (geom::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]})) << label;
  const std::vector<std::string> names = want["names"];
  for (int g = 0; g < f->NumGlyphs(); ++g) {
    const std::string& name = names[static_cast<size_t>(g)];
    if (f->cid) {
      // fontTools names the glyphs of a CID-keyed font "cid00017", so dropping three characters
      // leaves the number 17. Glyph 0 is ".notdef" and has no digits to read.
      int cid = g == 0 ? 0 : std::stoi(name.substr(3));
      ASSERT_EQ(f->GlyphByCID(cid), g) << label << " " << name;
    } else {
      ASSERT_EQ(f->GlyphName(g), name) << label << " glyph " << g;
      // GlyphByName returns the lowest glyph of a name, so this also requires that no earlier
      // glyph carries the same one.
      ASSERT_EQ(f->GlyphByName(name), g) << label << " " << name;
    }
  }
  const nlohmann::json& paths = want["paths"];
  for (int g = 0; g < f->NumGlyphs(); g += stride) {
    Font::GlyphOutline got = f->Outline(g);
    // The script kept every stride-th glyph, so with a stride of 16 glyph 32 is entry 2.
    const nlohmann::json& w = want["advances"][static_cast<size_t>(g / stride)];
    // Widths must agree exactly, while the outline points below get a tolerance of 1e-6.
    ASSERT_EQ(got.width, w.get<double>()) << label << " glyph " << g;
    geom::Path drawn = font::testing::PathFromPen(paths[static_cast<size_t>(g / stride)]);
    // An empty string means the outlines agree; otherwise the text shows up in the failure
    // message.
    ASSERT_EQ(font::testing::CompareOutlines(got.path, drawn, 1e-6), "") << label << " glyph " << g;
  }
  const nlohmann::json& widths = want["widths"];
  // Without an FDSelect every glyph keeps row 0, which for a name-keyed font is the only row of
  // "widths".
  std::vector<int> fd_of(static_cast<size_t>(f->NumGlyphs()), 0);
  if (want.contains("fdselect")) fd_of = want["fdselect"].get<std::vector<int>>();
  for (int g = 0; g < f->NumGlyphs(); ++g) {
    const PrivateDict& p = f->PrivateOf(g);
    const nlohmann::json& w = widths[static_cast<size_t>(fd_of[static_cast<size_t>(g)])];
    ASSERT_EQ(p.default_width, w[0].get<double>()) << label << " glyph " << g;
    ASSERT_EQ(p.nominal_width, w[1].get<double>()) << label << " glyph " << g;
    // Only the number of local subroutines is compared here; their content is exercised by the
    // outlines that call them.
    ASSERT_EQ(p.subrs.size(), w[2].get<size_t>()) << label << " glyph " << g;
  }
  if (!f->cid) {
    const nlohmann::json& enc = want["encoding"];
    if (enc.is_string()) {
      EXPECT_EQ(enc, "StandardEncoding") << label;
      EXPECT_TRUE(f->HasEncoding());
      // Code 65 is 'A' in StandardEncoding. A font without that glyph must leave the code at 0,
      // which means not encoded.
      EXPECT_EQ(f->Encoding()[65], f->GlyphByName("A").value_or(0)) << label;
    } else {
      for (int code = 0; code < 256; ++code) {
        // A custom encoding is compared code by code; both sides use 0 for a code without a glyph.
        EXPECT_EQ(f->Encoding()[static_cast<size_t>(code)],
                  enc[static_cast<size_t>(code)].get<int>())
            << label << " code " << code;
      }
    }
  }
}

TEST(CffOracleTest, InstalledProgramsMatchFontTools) {
  if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
  // The outlines of every glyph, except that the 65,535 of the CJK collection are sampled: all
  // of them take minutes under the sanitizers, one in 16 still runs every kind of charstring.
  struct FontFile {
    const char* path;
    int stride;
  };
  const FontFile fonts[] = {
      {"/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf", 1},
      {"/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf", 1},
      {"/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", 1},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 16},
  };
  int checked = 0;
  for (const auto& [path, stride] : fonts) {
    // Fonts that are not installed are passed over, so the test runs with whichever of them exist.
    if (!std::filesystem::exists(path)) continue;
    std::vector<uint8_t> bytes = ReadFile(path);
    // A failed ASSERT inside CheckFont ends only that call, so the remaining fonts are still
    // checked.
    CheckFont(bytes, path, stride, path, true, checked);
  }
  if (checked == 0) GTEST_SKIP() << "no CFF fonts installed (fonts-texgyre, fonts-urw-base35)";
}

// The /FontFile3 streams of the corpus PDFs: bare CFF (Type1C, CIDFontType0C) and OpenType.
TEST(CffOracleTest, CorpusProgramsMatchFontTools) {
  if (!HaveFontTools() || !pt::HaveTool("qpdf")) GTEST_SKIP() << "qpdf or fontTools is missing";
  std::optional<std::filesystem::path> dir = pt::Fixtures("pdf");
  if (!dir) GTEST_SKIP() << "fixtures/pdf is absent";
  // One file, named after the process, is reused for every program and removed after the loop.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("cff-corpus-" + std::to_string(getpid()));
  int programs = 0, compared = 0;
  for (const pt::EmbeddedFont& embedded : pt::CorpusFontFiles(*dir)) {
    if (embedded.key != "/FontFile3") continue;
    programs++;
    // Opening truncates what the previous program left, and the temporary stream closes at the end
    // of the statement, so fontTools sees exactly these bytes.
    std::ofstream(file, std::ios::binary) << embedded.bytes;
    // Passes must_read as false, since a program embedded in a corpus PDF may be one that
    // fontTools cannot read. The span views embedded.bytes, which lives until the end of this
    // iteration.
    CheckFont(
        std::span(reinterpret_cast<const uint8_t*>(embedded.bytes.data()), embedded.bytes.size()),
        file.string(), 1, embedded.label + " " + embedded.subtype, false, compared);
  }
  std::filesystem::remove(file);
  std::cout << programs << " programs, " << compared << " read by fontTools and compared\n";
  // Fails when the corpus yields no /FontFile3 stream at all, a case in which the loop would check
  // nothing.
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace tavry::pdfrender::font::cff
