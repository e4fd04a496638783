// Tiling patterns drawn through the SVG and rsvg-convert, against mutool and pdftoppm: made pages
// for coloured and uncoloured cells, overhanging content, pattern matrices, nesting, alpha and
// strokes, and the corpus's pattern files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/peer_draw_test_util.h"

namespace tavry::pdfrender {
namespace {

using xref::testing::PdfBuilder;
using xref::testing::StreamBody;

// A 200 × 200 page painting `content` with the patterns /P (object 5) and /Q (object 6).
std::string PatternPage(const std::string& content, const std::string& p, const std::string& q) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
        "/Pattern << /P 5 0 R /Q 6 0 R >> /ColorSpace << /U [/Pattern /DeviceRGB] >> /ExtGState "
        "<< /H << /ca 0.5 /CA 0.5 >> >> >> >>");
  b.Obj(4, StreamBody("", content));
  b.Obj(5, p);
  b.Obj(6, q);
  return b.WithTable("/Root 1 0 R");
}

std::string Cell(const std::string& keys, const std::string& content) {
  return StreamBody("/PatternType 1 /TilingType 1 /Resources << >> " + keys, content);
}

TEST(TilingOracle, MadePages) {
  if (!testing::HavePeers()) GTEST_SKIP() << "a peer rasteriser is missing";
  const std::string squares = Cell("/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20",
                                   "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f");
  // A disc of radius 12 around the cell's centre reaches 2 units into each neighbour.
  const std::string disc =
      "10 22 m 16.6 22 22 16.6 22 10 c 22 3.4 16.6 -2 10 -2 c 3.4 -2 -2 3.4 -2 10 c -2 16.6 "
      "3.4 22 10 22 c f";
  const std::string overhang =
      Cell("/PaintType 1 /BBox [-5 -5 25 25] /XStep 20 /YStep 20", "0 0.6 0 rg " + disc);
  const std::string uncoloured =
      Cell("/PaintType 2 /BBox [0 0 16 16] /XStep 16 /YStep 16", "2 2 8 8 re f");
  struct Case {
    const char* name;
    std::string content, p, q;
    // rsvg-convert draws a rotated pattern's cell as a picture and resamples it, which blurs
    // its edges.
    double bar = 0.97;
  };
  const Case cases[] = {
      {"coloured", "/Pattern cs /P scn 10 10 180 180 re f", squares, squares},
      {"reversed box and negative step", "/Pattern cs /P scn 10 10 180 180 re f",
       Cell("/PaintType 1 /BBox [20 20 0 0] /XStep -20 /YStep 20",
            "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f"),
       squares},
      {"overhanging content", "/Pattern cs /P scn 10 10 180 180 re f", overhang, squares},
      {"pattern matrix", "/Pattern cs /P scn 10 10 180 180 re f",
       Cell("/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Matrix [1.5 0.5 -0.5 1.5 7 3]",
            "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f"),
       squares, 0.94},
      {"uncoloured in blue, then in the base's black",
       "/U cs 0 0 1 /P scn 10 10 90 180 re f /P "
       "scn 100 10 90 180 re f",
       uncoloured, squares},
      {"nested cells", "/Pattern cs /P scn 10 10 180 180 re f",
       Cell("/PaintType 1 /BBox [0 0 40 40] /XStep 40 /YStep 40 /Resources << /Pattern << /Q 6 "
            "0 R >> >>",
            "/Pattern cs /Q scn 0 0 30 30 re f"),
       squares},
      {"alpha set after the pattern", "/Pattern cs /P scn /H gs 10 10 180 180 re f", squares,
       squares},
      {"uncoloured with alpha", "/U cs 0 0 1 /P scn /H gs 10 10 180 180 re f", uncoloured, squares},
      {"stroked", "/Pattern CS /P SCN 12 w 30 30 140 140 re S", squares, squares},
      {"under a scale", "2 0 0 2 0 0 cm /Pattern cs /P scn 5 5 90 90 re f", squares, squares},
      // Steps far beyond the page: one copy shows, which an enormous cell would blur or lose.
      {"a step far beyond the page", "/Pattern cs /P scn 10 10 180 180 re f",
       Cell("/PaintType 1 /BBox [0 0 40 40] /XStep 20000 /YStep 30000 /Matrix [2 0 0 2 30 40]",
            "1 0 0 rg 0 0 m 20 40 l 40 0 l f 0 0 1 rg 10 10 20 3 re f"),
       squares},
      {"... with the copy left of the page and one step across",
       "/Pattern cs /P scn 0 0 200 200 re f",
       Cell("/PaintType 1 /BBox [0 0 40 40] /XStep 150 /YStep 5000 /Matrix [1 0 0 1 -100 20]",
            "1 0 0 rg 0 0 m 20 40 l 40 0 l f"),
       squares},
      {"... one way only", "/Pattern cs /P scn 10 10 180 180 re f",
       Cell("/PaintType 1 /BBox [0 0 20 20] /XStep 30 /YStep 9000 /Matrix [1 0 0 -1 0 150]",
            "0 0.5 0 rg 0 0 20 20 re f"),
       squares},
  };
  for (const Case& c : cases) {
    auto d = testing::DrawWithPeers(PatternPage(c.content, c.p, c.q));
    ASSERT_TRUE(d) << c.name;
    std::printf("%s: ours/poppler %.4f ours/mutool %.4f mutool/poppler %.4f\n", c.name,
                d->with_poppler, d->with_mutool, d->peers);
    EXPECT_TRUE(d->page.complete) << c.name << ": " << d->page.missing[0];
    EXPECT_GT(d->with_mutool, c.bar) << c.name;
    // poppler antialiases the cells' edges otherwise: where the peers differ, mutool is the bar.
    if (d->peers > 0.97) {
      EXPECT_GT(d->with_poppler, c.bar) << c.name;
    }
  }
}

TEST(TilingOracle, CorpusPages) {
  auto dir = testing::Fixtures("pdf");
  if (!dir || !testing::HavePeers()) GTEST_SKIP() << "fixtures or a peer rasteriser missing";
  for (const char* name :
       {"safedocs/Miscellaneous Targeted Test PDFs/PatternTextInsideText.pdf",
        "safedocs/Miscellaneous Targeted Test PDFs/ContentStreamNoCycleType3insideType3.pdf",
        "pdf-differences/TextClipModeChanges/TextClippingModeChanges.pdf"}) {
    auto d = testing::DrawWithPeers(testing::ReadFile(*dir / name));
    ASSERT_TRUE(d) << name;
    std::printf("%s: ours/poppler %.4f ours/mutool %.4f mutool/poppler %.4f %s\n", name,
                d->with_poppler, d->with_mutool, d->peers,
                d->page.complete ? "complete" : d->page.missing[0].c_str());
    // Small text in substituted faces repeated over the cells sets the peers themselves apart
    // (PatternTextInsideText.pdf: 68 % of their pixels agree); ours stays about as near.
    EXPECT_GT(std::max(d->with_mutool, d->with_poppler), std::min(0.97, d->peers - 0.1)) << name;
  }
}

}  // namespace
}  // namespace tavry::pdfrender
