// Pages with optional content drawn through the SVG and rsvg-convert, against pdftoppm and mutool,
// which both hide what the default configuration turns off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/picture_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

TEST(OptionalContentOracle, CorpusPages) {
  auto dir = testing::Fixtures("pdf/poppler-test/unittestcases");
  for (const char* tool : {"rsvg-convert", "pdftoppm", "mutool"}) {
    if (!dir || !testing::HaveTool(tool)) GTEST_SKIP() << "fixtures or " << tool << " missing";
  }
  for (const char* name : {"ClarityOCGs.pdf", "UseOC.pdf", "vis_policy_test.pdf"}) {
    const std::string pdf = testing::ReadFile(*dir / name);
    auto doc = OpenBytes(pdf);
    ASSERT_TRUE(doc.ok()) << name;
    auto page = (*doc)->Convert({}, 0);
    ASSERT_TRUE(page.ok()) << name;
    auto ours = testing::RsvgDraw(page->svg, 72);
    auto poppler = testing::PdftoppmDraw(pdf, 1, 72);
    auto mutool = testing::MutoolDraw(pdf, 1, 72);
    ASSERT_TRUE(ours && poppler && mutool) << name;
    const double with_poppler = testing::Agreement(*ours, *poppler, 32);
    const double with_mutool = testing::Agreement(*ours, *mutool, 32);
    const double peers = testing::Agreement(*mutool, *poppler, 32);
    std::printf("%s: ours/poppler %.4f ours/mutool %.4f mutool/poppler %.4f %s\n", name,
                with_poppler, with_mutool, peers,
                page->complete ? "complete" : page->missing[0].c_str());
    EXPECT_GT(with_poppler, 0.97) << name;
    // mutool converts CMYK otherwise (ClarityOCGs.pdf: 95 % of its pixels agree with poppler's).
    EXPECT_GT(with_mutool, std::min(0.97, peers - 0.03)) << name;
  }
}

}  // namespace
}  // namespace tavry::pdfrender
