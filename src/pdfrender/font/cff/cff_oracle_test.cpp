// Installed CFF programs (OpenType, and CID-keyed in a collection) against fontTools: glyph
// names, CIDs, encodings, matrices, widths and Font DICT selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/truetype/outline_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::cff {
namespace {

namespace pt = ::tavry::pdfrender::testing;

const char kScript[] = R"py(
import json, sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=0, lazy=True)
stride = int(sys.argv[2])
cff = font["CFF "].cff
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
gs = font.getGlyphSet()
paths, widths = [], []
for name in order[::stride]:
    pen = RecPen(gs)
    gs[name].draw(pen)
    paths.append(pen.out)
    widths.append(cs[name].width)
out["paths"], out["advances"] = paths, widths
print(json.dumps(out))
)py";

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CffOracleTest, InstalledProgramsMatchFontTools) {
  if (pt::RunCommand("/usr/bin/python3 -c 'import fontTools'").status != 0) {
    GTEST_SKIP() << "python3-fonttools is not installed";
  }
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
    if (!std::filesystem::exists(path)) continue;
    ++checked;
    std::vector<uint8_t> bytes = ReadFile(path);
    base::Result<Font> f = Parse(bytes);
    ASSERT_TRUE(f.ok()) << path << ": " << f.error().Text();
    pt::CommandResult r = pt::RunCommand(
        "/usr/bin/python3 -c " + pt::ShellQuote(std::string(font::testing::kPythonPen) + kScript) +
        " " + pt::ShellQuote(path) + " " + std::to_string(stride));
    ASSERT_EQ(r.status, 0) << path;
    nlohmann::json want = nlohmann::json::parse(r.out);
    ASSERT_EQ(f->NumGlyphs(), want["n"].get<int>()) << path;
    EXPECT_EQ(f->cid, want["cid"].get<bool>()) << path;
    std::vector<double> m = want["matrix"];
    EXPECT_EQ(f->font_matrix, (geom::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]})) << path;
    const std::vector<std::string> names = want["names"];
    for (int g = 0; g < f->NumGlyphs(); ++g) {
      const std::string& name = names[static_cast<size_t>(g)];
      if (f->cid) {
        int cid = g == 0 ? 0 : std::stoi(name.substr(3));
        ASSERT_EQ(f->GlyphByCID(cid), g) << path << " " << name;
      } else {
        ASSERT_EQ(f->GlyphName(g), name) << path << " glyph " << g;
        ASSERT_EQ(f->GlyphByName(name), g) << path << " " << name;
      }
    }
    const nlohmann::json& paths = want["paths"];
    for (int g = 0; g < f->NumGlyphs(); g += stride) {
      Font::GlyphOutline got = f->Outline(g);
      const nlohmann::json& w = want["advances"][static_cast<size_t>(g / stride)];
      ASSERT_EQ(got.width, w.get<double>()) << path << " glyph " << g;
      geom::Path drawn = font::testing::PathFromPen(paths[static_cast<size_t>(g / stride)]);
      ASSERT_EQ(font::testing::CompareOutlines(got.path, drawn, 1e-6), "")
          << path << " glyph " << g;
    }
    const nlohmann::json& widths = want["widths"];
    std::vector<int> fd_of(static_cast<size_t>(f->NumGlyphs()), 0);
    if (want.contains("fdselect")) fd_of = want["fdselect"].get<std::vector<int>>();
    for (int g = 0; g < f->NumGlyphs(); ++g) {
      const PrivateDict& p = f->PrivateOf(g);
      const nlohmann::json& w = widths[static_cast<size_t>(fd_of[static_cast<size_t>(g)])];
      ASSERT_EQ(p.default_width, w[0].get<double>()) << path << " glyph " << g;
      ASSERT_EQ(p.nominal_width, w[1].get<double>()) << path << " glyph " << g;
      ASSERT_EQ(p.subrs.size(), w[2].get<size_t>()) << path << " glyph " << g;
    }
    if (!f->cid) {
      const nlohmann::json& enc = want["encoding"];
      if (enc.is_string()) {
        EXPECT_EQ(enc, "StandardEncoding") << path;
        EXPECT_TRUE(f->HasEncoding());
        EXPECT_EQ(f->Encoding()[65], f->GlyphByName("A").value_or(0)) << path;
      } else {
        for (int code = 0; code < 256; ++code) {
          EXPECT_EQ(f->Encoding()[static_cast<size_t>(code)],
                    enc[static_cast<size_t>(code)].get<int>())
              << path << " code " << code;
        }
      }
    }
  }
  if (checked == 0) GTEST_SKIP() << "no CFF fonts installed (fonts-texgyre, fonts-urw-base35)";
}

}  // namespace
}  // namespace tavry::pdfrender::font::cff
