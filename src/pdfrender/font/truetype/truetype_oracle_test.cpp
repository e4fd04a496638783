// Every glyph, advance, 'post' name and character map of installed TrueType fonts against
// fontTools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "pdfrender/font/truetype/outline_test_util.h"
#include "pdfrender/font/truetype/truetype.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::truetype {
namespace {

namespace pt = ::tavry::pdfrender::testing;

// Runs only after kPythonPen, which defines the RecPen used here. Its arguments are the font file
// and the face number. It prints one JSON object per line: first the glyphs, which carry a "g"
// key, then the character maps, which do not. Composites are shifted by the left side bearing
// minus xMin, so a bearing of 50 with an xMin of 20 moves every point 30 to the right.
const char kScript[] = R"py(
import json, sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))
gs = font.getGlyphSet()
order = font.getGlyphOrder()
hmtx = font["hmtx"]
glyf = font["glyf"]

def draw_flat(pen, glyph, dx):
    # A component is placed by its record alone, without an origin shift of its own, so the
    # composite is drawn from its flattened points rather than component by component.
    coords, ends, flags = glyph.getCoordinates(glyf)
    start = 0
    for end in ends:
        pts = [(x + dx, y) for x, y in coords[start:end + 1]]
        on = [f & 1 for f in flags[start:end + 1]]
        start = end + 1
        if all(p == pts[0] for p in pts):
            continue
        if not any(on):
            pen.qCurveTo(*pts, None)
            pen.closePath()
            continue
        first = on.index(1)
        pts = pts[first + 1:] + pts[:first + 1]
        on = on[first + 1:] + on[:first + 1]
        pen.moveTo(pts[-1])
        pending = []
        for p, o in zip(pts, on):
            if not o:
                pending.append(p)
            elif pending:
                pen.qCurveTo(*pending, p)
                pending = []
            else:
                pen.lineTo(p)
        pen.closePath()

for g, name in enumerate(order):
    pen = RecPen(gs)
    glyph = glyf[name]
    if glyph.isComposite():
        draw_flat(pen, glyph, hmtx[name][1] - glyph.xMin)
    else:
        gs[name].draw(pen)
    print(json.dumps({"g": g, "name": name, "adv": hmtx[name][0], "path": pen.out}))
for t in font["cmap"].tables if "cmap" in font else []:
    if t.format in (0, 4, 6, 12):
        m = {str(c): font.getGlyphID(n) for c, n in t.cmap.items()}
        print(json.dumps({"platform": t.platformID, "encoding": t.platEncID, "map": m}))
)py";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool HaveFontTools() {
  return pt::RunCommand("/usr/bin/python3 -c 'import fontTools'").status == 0;
}

struct Oracle {
  bool ok = false;  // fontTools read the whole font
  std::vector<nlohmann::json> glyphs;
  std::vector<nlohmann::json> cmaps;
};

// Joins the pen and the script into one program, quoted for the shell, and sorts its output lines
// by whether they have a "g" key.
Oracle RunOracle(const std::string& path, int face) {
  std::string script = std::string(font::testing::kPythonPen) + kScript;
  pt::CommandResult r = pt::RunCommand("/usr/bin/python3 -c " + pt::ShellQuote(script) + " " +
                                       pt::ShellQuote(path) + " " + std::to_string(face));
  Oracle o;
  o.ok = r.status == 0;
  // A script that fails midway may already have printed glyphs; they are dropped, so a result that
  // is not ok has empty lists.
  if (!o.ok) return o;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json j = nlohmann::json::parse(line);
    (j.contains("g") ? o.glyphs : o.cmaps).push_back(std::move(j));
  }
  return o;
}

// Declared ahead because CheckFont calls it before its definition.
void CheckCmaps(const Font& font, const Oracle& o, const std::string& label);

// fontTools draws a contour of one point, or of points that all coincide; ours draws nothing for
// it (its points still count for the box).
geom::Path WithoutDots(const geom::Path& p) {
  geom::Path out;
  size_t at = 0;
  // Each turn handles one contour: v is at its move verb and at is the index of the move's point.
  // The scan stops at the next move or at the end of the path.
  for (size_t v = 0; v < p.verbs.size();) {
    size_t end = v + 1, last = at + 1;
    while (end < p.verbs.size() && p.verbs[end] != geom::PathVerb::kMove) {
      // Counts the points the verb uses: 3 for a cubic, 1 for a line, 0 for a close. A move, line,
      // cubic and close starting at point 0 thus end at last = 1 + 1 + 3 = 5.
      last += p.verbs[end] == geom::PathVerb::kCubic ? 3 : p.verbs[end] == geom::PathVerb::kLine;
      end++;
    }
    bool dot = std::all_of(p.pts.begin() + static_cast<ptrdiff_t>(at),
                           p.pts.begin() + static_cast<ptrdiff_t>(last),
                           [&](geom::Point q) { return q == p.pts[at]; });
    if (!dot) {
      out.verbs.insert(out.verbs.end(), p.verbs.begin() + static_cast<ptrdiff_t>(v),
                       p.verbs.begin() + static_cast<ptrdiff_t>(end));
      out.pts.insert(out.pts.end(), p.pts.begin() + static_cast<ptrdiff_t>(at),
                     p.pts.begin() + static_cast<ptrdiff_t>(last));
    }
    v = end;
    at = last;
  }
  return out;
}

// `installed`: a complete font, whose glyphs are nearly all named and which maps characters.
void CheckFont(const Font& font, const Oracle& o, const std::string& label, bool installed) {
  // Glyphs are compared by number below, so with differing counts the check stops here. An ASSERT
  // leaves this function only; the calling test goes on.
  ASSERT_EQ(static_cast<size_t>(font.num_glyphs), o.glyphs.size()) << label;
  int named = 0;
  for (const nlohmann::json& j : o.glyphs) {
    int g = j["g"];
    EXPECT_EQ(font.Advance(g), j["adv"].get<int>()) << label << " glyph " << g;
    const geom::Path drawn = font::testing::PathFromPen(j["path"]);
    const geom::Path want = WithoutDots(drawn);
    geom::Path got = font.Outline(g);
    EXPECT_EQ(font::testing::CompareOutlines(got, want, 1e-6), "") << label << " glyph " << g;
    // The tolerance is 0 because both outlines come from the same font and must agree exactly,
    // while the comparison with fontTools allows for rounding.
    EXPECT_EQ(font::testing::CompareOutlines(font.RawOutline(g).ToPath(), got, 0), "")
        << label << " raw glyph " << g;
    std::optional<geom::Rect> box = font.ControlBox(g);
    // Uses the path before dots were removed: a glyph made only of a dot draws nothing but still
    // has a box.
    EXPECT_EQ(box.has_value(), !drawn.pts.empty()) << label << " glyph " << g;
    // Off-curve points count for the box, and a cubic's controls lie inside its quadratic's.
    if (box && !got.pts.empty()) {
      geom::Rect b = got.Bounds();
      EXPECT_TRUE(box->x0 <= b.x0 && box->y0 <= b.y0 && box->x1 >= b.x1 && box->y1 >= b.y1)
          << label << " glyph " << g;
    }
    // fontTools makes names up for glyphs the table leaves unnamed or names twice.
    std::string name = j["name"];
    // A differing name is not a failure for the glyph; it only lowers the count tested below.
    if (font.GlyphName(g) == name) {
      ++named;
      EXPECT_EQ(font.NameToGlyph(name), g) << label << " " << name;
    }
  }
  // An embedded subset may lack names and character maps, so neither is demanded of it. The maps
  // fontTools did find are still compared.
  if (!installed) return CheckCmaps(font, o, label);
  // Integer arithmetic: for 2,620 glyphs the limit is 2,358, and more than that many must match.
  EXPECT_GT(named, font.num_glyphs * 9 / 10) << label;
  ASSERT_FALSE(o.cmaps.empty()) << label;
  CheckCmaps(font, o, label);
}

// Tests each map in two ways: Lookup for every code fontTools lists, then the full enumeration by
// Mappings, which also shows codes that only our side has.
void CheckCmaps(const Font& font, const Oracle& o, const std::string& label) {
  for (const nlohmann::json& j : o.cmaps) {
    const Cmap* cmap = font.Find(j["platform"], j["encoding"]);
    ASSERT_NE(cmap, nullptr) << label;
    std::map<int32_t, int64_t> got;
    cmap->Mappings([&](int32_t code, int64_t glyph) { got.emplace(code, glyph); });
    std::map<int32_t, int64_t> want;
    for (auto& [code, glyph] : j["map"].items()) {
      // The script writes codes as strings, since JSON object keys cannot be numbers.
      int32_t c = std::stoi(code);
      EXPECT_EQ(cmap->Lookup(c), glyph.get<int64_t>()) << label << " code " << c;
      // Glyph 0 stands for a missing character, and one side may list such codes where the other
      // leaves them out. They are removed from both maps before the comparison.
      if (glyph.get<int64_t>() != 0) want.emplace(c, glyph.get<int64_t>());
    }
    std::erase_if(got, [](const auto& kv) { return kv.second == 0; });
    EXPECT_EQ(got, want) << label << " cmap " << cmap->platform << "/" << cmap->encoding;
  }
}

TEST(TrueTypeOracleTest, InstalledFontsMatchFontTools) {
  if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
  const char* fonts[] = {
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
  };
  int checked = 0;
  for (const char* path : fonts) {
    // An absent font is passed over; the test is skipped only when none of them was found.
    if (!std::filesystem::exists(path)) continue;
    std::vector<uint8_t> bytes = ReadFile(path);
    // The font keeps views into bytes, which therefore has to live until CheckFont is done.
    base::Result<Font> font = Parse(bytes);
    ASSERT_TRUE(font.ok()) << path;
    Oracle o = RunOracle(path, 0);
    ASSERT_TRUE(o.ok) << path;
    CheckFont(*font, o, path, true);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "fonts-liberation2 and fonts-dejavu-core are not installed";
}

// The /FontFile2 streams of the corpus PDFs, mostly subsets, often without 'post' names or a
// character map. Where fontTools cannot read one, ours must still draw every glyph to an end.
TEST(TrueTypeOracleTest, CorpusProgramsMatchFontTools) {
  if (!HaveFontTools() || !pt::HaveTool("qpdf")) GTEST_SKIP() << "qpdf or fontTools is missing";
  std::optional<std::filesystem::path> dir = pt::Fixtures("pdf");
  if (!dir) GTEST_SKIP() << "fixtures/pdf is absent";
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  // Each program in turn reuses this one path.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("truetype-corpus-" + std::to_string(getpid()));
  int programs = 0, unread = 0;
  for (const pt::EmbeddedFont& embedded : pt::CorpusFontFiles(*dir)) {
    if (embedded.key != "/FontFile2") continue;
    programs++;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(embedded.bytes.data()),
                                   embedded.bytes.size());
    base::Result<Font> font = Parse(bytes);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the oracle opens it.
    std::ofstream(file, std::ios::binary) << embedded.bytes;
    Oracle o = RunOracle(file.string(), 0);
    if (!o.ok || !font.ok()) {
      unread++;
      if (font.ok()) {
        // With nothing to compare against, the outlines are discarded; the point is that each call
        // returns.
        for (int g = 0; g < font->num_glyphs; ++g) (void)font->Outline(g);
      }
      continue;
    }
    CheckFont(*font, o, embedded.label, false);
  }
  std::filesystem::remove(file);
  std::cout << programs << " programs, " << unread << " not read by both\n";
  // Without this, a corpus yielding no TrueType programs would pass with nothing checked.
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace tavry::pdfrender::font::truetype
