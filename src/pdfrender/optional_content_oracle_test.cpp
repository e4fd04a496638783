// Pages with optional content drawn through the SVG and rsvg-convert, against pdftoppm and mutool,
// which both hide what the default configuration turns off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/peer_draw_test_util.h"

namespace tavry::pdfrender {
namespace {

TEST(OptionalContentOracle, CorpusPages) {
  auto dir = testing::Fixtures("pdf/poppler-test/unittestcases");
  if (!dir || !testing::HavePeers()) GTEST_SKIP() << "fixtures or a peer rasteriser missing";
  for (const char* name : {"ClarityOCGs.pdf", "UseOC.pdf", "vis_policy_test.pdf"}) {
    auto d = testing::DrawWithPeers(testing::ReadFile(*dir / name));
    ASSERT_TRUE(d) << name;
    std::printf("%s: ours/poppler %.4f ours/mutool %.4f mutool/poppler %.4f %s\n", name,
                d->with_poppler, d->with_mutool, d->peers,
                d->page.complete ? "complete" : d->page.missing[0].c_str());
    EXPECT_GT(d->with_poppler, 0.97) << name;
    // mutool converts CMYK otherwise (ClarityOCGs.pdf: 95 % of its pixels agree with poppler's).
    EXPECT_GT(d->with_mutool, std::min(0.97, d->peers - 0.03)) << name;
  }
}

// One square per membership policy and expression form over group A (on) and group B (off),
// against poppler, and against mutool where the two agree.
TEST(OptionalContentOracle, MadePolicyPages) {
  if (!testing::HavePeers()) GTEST_SKIP() << "a peer rasteriser is missing";
  const char* const kMembership[] = {
      "/P /AllOn /OCGs [10 0 R 11 0 R]",
      "/P /AnyOn /OCGs [10 0 R 11 0 R]",
      "/P /AllOff /OCGs [11 0 R]",
      "/P /AnyOff /OCGs [10 0 R 11 0 R]",
      "/VE [/Not 11 0 R]",
      "/VE [/And 10 0 R [/Not 11 0 R]]",
      "/VE [/Or 11 0 R [/And 10 0 R 11 0 R]]",
  };
  int disagree = 0;
  for (const char* m : kMembership) {
    xref::testing::PdfBuilder b;
    b.Obj(1,
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 "
          "R] >> >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
          "/Properties << /M 12 0 R /A 10 0 R >> >> >>");
    b.Obj(4, xref::testing::StreamBody(
                 "",
                 "/OC /M BDC 0 0 1 rg 10 10 50 50 re f EMC /OC /A BDC 1 0 0 rg 60 60 30 30 "
                 "re f EMC"));
    b.Obj(10, "<< /Type /OCG /Name (A) >>");
    b.Obj(11, "<< /Type /OCG /Name (B) >>");
    b.Obj(12, std::string("<< /Type /OCMD ") + m + " >>");
    auto d = testing::DrawWithPeers(b.WithTable("/Root 1 0 R"));
    ASSERT_TRUE(d) << m;
    EXPECT_TRUE(d->page.complete) << m;
    EXPECT_GT(d->with_poppler, 0.99) << m;
    if (d->peers > 0.99) {
      EXPECT_GT(d->with_mutool, 0.99) << m;
    } else {
      disagree++;
    }
  }
  // mutool answers AllOn and AnyOff over a group that is on and one that is off, and an Or of
  // an off group and an And holding it, otherwise than the policies read.
  EXPECT_LE(disagree, 3);
}

}  // namespace
}  // namespace tavry::pdfrender
