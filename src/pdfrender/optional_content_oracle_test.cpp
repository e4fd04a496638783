// Pages with optional content drawn through the SVG and rsvg-convert, against pdftoppm and mutool,
// which both hide what the default configuration turns off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pdfrender/pdf/filter/oracle_test_util.h"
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

}  // namespace
}  // namespace tavry::pdfrender
