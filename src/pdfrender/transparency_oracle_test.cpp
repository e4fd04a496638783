// Blend modes, soft masks and transparency groups drawn through the SVG and rsvg-convert, against
// pdftoppm: made pages for each blend mode and mask form, and the corpus's blend-mode files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdfrender/display/display.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/peer_draw_test_util.h"

namespace tavry::pdfrender {
namespace {

using testing::MadePage;
using xref::testing::StreamBody;

// Our picture against pdftoppm's, the page converted completely.
double Agreement(const std::string& pdf) {
  auto d = testing::DrawWithPeers(pdf);
  if (!d) return 0;
  EXPECT_TRUE(d->page.complete) << (d->page.missing.empty() ? "" : d->page.missing[0]);
  return d->with_poppler;
}

// Two overlapping colour squares, the second drawn in each blend mode, against mutool, and
// against pdftoppm where the two agree: poppler draws Hue and Saturation otherwise than the
// blend formulas give (mutool follows them).
TEST(TransparencyOracle, EachBlendMode) {
  if (!testing::HavePeers()) GTEST_SKIP() << "a peer rasteriser is missing";
  int peers_agree = 0;
  for (int b = 1; b < display::kBlendCount; b++) {
    const std::string_view name = display::PDFName(static_cast<display::Blend>(b));
    const std::string pdf =
        MadePage(fmt::format("<< /ExtGState << /B << /BM /{} >> >> >>", name),
                 "0.2 0.6 0.9 rg 20 20 120 120 re f /B gs 0.9 0.5 0.1 rg 60 60 120 120 re f");
    auto d = testing::DrawWithPeers(pdf);
    ASSERT_TRUE(d) << name;
    EXPECT_TRUE(d->page.complete) << name;
    EXPECT_GT(d->with_mutool, 0.99) << name;
    if (d->peers > 0.99) {
      peers_agree++;
      EXPECT_GT(d->with_poppler, 0.99) << name;
    }
  }
  EXPECT_GE(peers_agree, 13);
}

// Soft masks: a luminosity mask of a grey ramp over a white backdrop, an alpha mask of a half
// transparent square, a transfer function that inverts, and a group with opacity.
TEST(TransparencyOracle, SoftMasksAndGroups) {
  if (!testing::HavePeers()) GTEST_SKIP() << "a peer rasteriser is missing";
  const std::string ramp =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function << /FunctionType "
      "2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  const std::string group = "/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS ";
  struct Case {
    const char* name;
    std::string smask;
  };
  const Case cases[] = {
      {"luminosity", "<< /S /Luminosity /G 5 0 R >>"},
      {"luminosity over a white backdrop", "<< /S /Luminosity /BC [1] /G 6 0 R >>"},
      {"alpha", "<< /S /Alpha /G 7 0 R >>"},
      {"alpha inverted",
       "<< /S /Alpha /G 7 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] "
       "/C1 [0] /N 1 >> >>"},
  };
  const std::vector<std::string> objects = {
      StreamBody(group + "/DeviceGray >> /Resources << /Shading << /R " + ramp + " >> >>", "/R sh"),
      StreamBody(group + "/DeviceGray >>", "0 g 40 40 80 80 re f"),
      StreamBody(group + "/DeviceRGB >> /Resources << /ExtGState << /H << /ca 0.4 >> >> >>",
                 "/H gs 0 g 30 30 100 100 re f"),
      StreamBody("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                 "1 0 0 rg 20 20 100 100 re f 0 0 1 rg 80 80 100 100 re f"),
  };
  for (const Case& c : cases) {
    const std::string pdf =
        MadePage("<< /ExtGState << /M << /SMask " + c.smask +
                     " >> /H << /ca 0.5 >> >> /XObject << /F 8 0 R >> >>",
                 "0 0.5 0 rg 0 0 200 200 re f /M gs 1 0 0 rg 10 10 180 180 re f", objects);
    EXPECT_GT(Agreement(pdf), 0.97) << c.name;
  }
  const std::string grouped =
      MadePage("<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /F 8 0 R >> >>",
               "0 0.5 0 rg 0 0 200 200 re f /H gs /F Do", objects);
  EXPECT_GT(Agreement(grouped), 0.99);
  // A group that is not isolated, with an opacity, whose multiplied square inside a clip must
  // darken the page's squares below it, not a blank group.
  const std::string see_through = MadePage(
      "<< /ExtGState << /H << /ca 0.6 >> >> /XObject << /X 5 0 R >> >>",
      "1 0 0 rg 20 20 120 120 re f 0 1 0 rg 100 60 80 80 re f /H gs /X Do",
      {StreamBody("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources "
                  "<< /ExtGState << /M << /BM /Multiply >> >> >>",
                  "q 40 40 130 130 re W n /M gs 0 0 1 rg 60 30 100 100 re f Q")});
  EXPECT_GT(Agreement(see_through), 0.99);
}

// These pages probe the edge cases where ISO 32000-2 changed the formulas, and poppler and
// mutool differ there (97 % and 94 % of pixels agree): ours is held to mutool, which follows
// the newer text, and to poppler as closely as mutool comes.
TEST(TransparencyOracle, CorpusBlendModes) {
  auto dir = testing::Fixtures("pdf/pdf-differences/ColorBurn-ColorDodge");
  if (!dir || !testing::HavePeers()) GTEST_SKIP() << "fixtures or a peer rasteriser missing";
  for (const char* name : {"ColorBurn.pdf", "ColorDodge.pdf"}) {
    auto d = testing::DrawWithPeers(testing::ReadFile(*dir / name));
    ASSERT_TRUE(d) << name;
    std::printf("%s: ours/mutool %.4f ours/poppler %.4f mutool/poppler %.4f\n", name,
                d->with_mutool, d->with_poppler, d->peers);
    EXPECT_GT(d->with_mutool, 0.97) << name;
    EXPECT_GT(d->with_poppler, d->peers - 0.01) << name;
  }
}

}  // namespace
}  // namespace tavry::pdfrender
