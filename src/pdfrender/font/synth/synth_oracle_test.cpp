// Page fonts against outside readers: ots-sanitize (the sanitiser browsers use) accepts every
// WOFF, and fontTools decodes each glyph to the outline it was made from.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/font/synth/synth.h"
#include "pdfrender/font/synth/synth_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::synth {
namespace {

using pdfrender::testing::HaveTool;
using pdfrender::testing::RunCommand;
using pdfrender::testing::ShellQuote;

// Outlines of every verb, at fractions of the em that land between font units, some below the
// baseline and left of the origin.
std::vector<geom::Path> Outlines(int n) {
  std::vector<geom::Path> out;
  for (int i = 0; i < n; i++) {
    // The shape grows with i, so no two glyphs match. x is negative up to i = 7 (0.0137 * 7 - 0.1
    // = -0.0041), and y drops below the baseline from i = 1.
    const double s = 0.01 * (i + 1), x = 0.0137 * i - 0.1, y = -0.003 * i;
    geom::Path p;
    // The verbs take 1 + 1 + 3 + 1 + 0 points for the first contour and 1 + 1 + 1 + 0 for the
    // second, which is the nine entries of pts. A change to one list needs the matching change to
    // the other.
    p.verbs = {display::Verb::kMove, display::Verb::kLine,  display::Verb::kCubic,
               display::Verb::kLine, display::Verb::kClose, display::Verb::kMove,
               display::Verb::kLine, display::Verb::kLine,  display::Verb::kClose};
    p.pts = {{x, y},
             {x + 0.5, y},
             {x + 0.5 + s, y + 0.2},
             {x + 0.6, y + 0.5 + s},
             {x + 0.3, y + 0.7},
             {x, y + 0.7},
             {x + 0.1, y + 0.1},
             {x + 0.2 + s / 3, y + 0.1},
             {x + 0.1, y + 0.3}};
    out.push_back(std::move(p));
  }
  return out;
}

// Prints a line per mapped character, in code order: code, width, number of pen operations, then
// the points. Nine decimals are far finer than the 1/65536 (about 0.000015) the test allows.
constexpr const char* kDecode = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import RecordingPen
f = TTFont(sys.argv[1])
gs = f.getGlyphSet()
cmap = f.getBestCmap()
for code in sorted(cmap):
    pen = RecordingPen()
    gs[cmap[code]].draw(pen)
    pts = [pt for op, args in pen.value for pt in args]
    print(code, gs[cmap[code]].width, len(pen.value), " ".join("%.9f %.9f" % p for p in pts))
)";

TEST(SynthOracle, SanitiserAndFontToolsReadThePageFonts) {
  if (!HaveTool("ots-sanitize") || RunCommand("/usr/bin/python3 -c 'import fontTools'").status) {
    GTEST_SKIP() << "ots-sanitize or fontTools missing";
  }
  // The process id keeps runs going on at the same time out of each other's files.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / fmt::format("tavry-synth-oracle-{}", getpid());
  std::filesystem::create_directories(tmp);
  // The temporary stream closes at the end of the statement, so the script is on disk before
  // python starts. The font below is written the same way.
  std::ofstream(tmp / "decode.py") << kDecode;
  // The quadratic source is scaled to a larger em than its own 2048 units, and the count of 0
  // builds a font with no glyph but .notdef.
  for (const auto& [units, quadratic, count] :
       {std::tuple{1000, false, 40}, std::tuple{2048, true, 7}, std::tuple{1000, false, 0}}) {
    auto src = std::make_shared<testing::PathSource>();
    src->units = std::pair(units, quadratic);
    src->paths = Outlines(count);
    Atlas atlas;
    std::vector<Glyph> glyphs;
    std::vector<geom::Rect> bounds;
    // glyphs and bounds are filled in step, as entry g of each describes the same glyph.
    for (int g = 0; g < count; g++) {
      std::shared_ptr<const Encoded> e = atlas.Glyph(src, g);
      ASSERT_TRUE(e->ok && !e->empty);
      glyphs.push_back({Carrier(g), e->chars, e->advance});
      bounds.push_back(e->bounds);
    }
    // Points are compared at this scale, which for a quadratic source is not the units it
    // declares.
    const int upm = UPM(*src);
    const std::string woff = WOFF(OTF(upm, glyphs, bounds, 0, 0));
    const std::filesystem::path file = tmp / fmt::format("f{}-{}.woff", units, count);
    std::ofstream(file, std::ios::binary) << woff;
    // Stderr is folded into the output so that a refusal shows its reason in the failure message.
    auto ots = RunCommand("ots-sanitize " + ShellQuote(file.string()) + " 2>&1");
    // A page makes a font only for glyphs it shows; the sanitiser refuses one of .notdef alone.
    if (count > 0) {
      EXPECT_EQ(ots.status, 0) << units << ": " << ots.out;
    }

    auto decoded = RunCommand("/usr/bin/python3 " + ShellQuote((tmp / "decode.py").string()) + " " +
                              ShellQuote(file.string()));
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    std::istringstream lines(decoded.out);
    int g = 0;
    // Line g belongs to glyph g because the script sorts by code and carriers rise with g over
    // these counts.
    for (std::string line; std::getline(lines, line); g++) {
      // Stops before glyphs[g] and paths[g] could be read past their end.
      ASSERT_LT(g, count);
      std::istringstream in(line);
      uint32_t code = 0;
      int width = 0, ops = 0;
      in >> code >> width >> ops;
      EXPECT_EQ(code, Carrier(g));
      EXPECT_EQ(width, glyphs[g].advance);
      // fontTools closes each contour and reads every point back in font units.
      EXPECT_EQ(ops, 9) << g;
      // The tolerance is one 16.16 step on the absolute position. Charstrings store relative
      // moves, so this also fails if rounding errors add up along an outline.
      for (const geom::Point& p : src->paths[g].pts) {
        double x = 0, y = 0;
        in >> x >> y;
        EXPECT_NEAR(x, p.x * upm, 1.0 / 65536) << g;
        EXPECT_NEAR(y, p.y * upm, 1.0 / 65536) << g;
      }
    }
    EXPECT_EQ(g, count);
  }
  // After a failure the script and fonts stay on disk; an ASSERT that returns early leaves them
  // too.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace tavry::pdfrender::font::synth
