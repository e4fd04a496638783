#include "pdfrender/image/jpx.h"

#include <gtest/gtest.h>

namespace tavry::pdfrender::image {
namespace {

TEST(JpxSamples, SampleToByte) {
  struct Case {
    int32_t s;
    uint32_t prec;
    bool sgnd;
    uint8_t want;
  } cases[] = {
      {0x8080, 16, false, 0x81},  // rounded by the first dropped bit
      {0xFFFF, 16, false, 0xFF},  // and clamped
      {15, 4, false, 0xF0},      {200, 8, false, 200}, {-128, 8, true, 0}, {127, 8, true, 255},
      {1 << 30, 31, false, 128}, {7, 128, false, 0},  // palette precision past 32 counts as 32
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SampleToByte(c.s, c.prec, c.sgnd), c.want) << c.s << " " << c.prec;
  }
}

TEST(JpxSamples, SyccToRgbClampsAndStaysIn64Bits) {
  int32_t r, g, b;
  SyccToRGB(128, 255, 100, 128, 128, &r, &g, &b);
  EXPECT_EQ((std::array<int32_t, 3>{r, g, b}), (std::array<int32_t, 3>{100, 100, 100}));
  SyccToRGB(128, 255, 250, 255, 255, &r, &g, &b);
  EXPECT_EQ((std::array<int32_t, 3>{r, g, b}), (std::array<int32_t, 3>{255, 116, 255}));
  // Precision 31: the offset and the sums pass 32 bits.
  SyccToRGB(1 << 30, INT32_MAX, INT32_MAX, INT32_MAX, 0, &r, &g, &b);
  EXPECT_EQ(r, INT32_MAX - 1505386037);  // trunc(1.402 × 2^30) off the top
  EXPECT_EQ(b, INT32_MAX);
}

TEST(JpxSamples, SubsampledThreeComponentsAreSycc) {
  jpx::Image im;
  im.comps.resize(3);
  uint32_t dims[3][4] = {{1, 1, 3, 3}, {2, 2, 2, 2}, {2, 2, 2, 2}};
  for (int k = 0; k < 3; ++k) {
    jpx::ImageComp& c = im.comps[k];
    c.dx = dims[k][0];
    c.dy = dims[k][1];
    c.w = dims[k][2];
    c.h = dims[k][3];
    c.prec = 8;
    c.data.assign(size_t{c.w} * c.h, k == 0 ? 100 : 128);
  }
  im.comps[2].data[3] = 228;  // the last chroma column and row serve the last luma ones
  im.icc = {1, 2, 3};
  StartDecodeFixups(im);
  EXPECT_EQ(im.color_space, jpx::ColorSpace::kSRGB);
  EXPECT_TRUE(im.icc.empty());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(im.comps[k].w, 3u);
    EXPECT_EQ(im.comps[k].data.size(), 9u);
  }
  EXPECT_EQ(im.comps[0].data[0], 100);
  EXPECT_EQ(im.comps[0].data[8], 100 + 140);
}

}  // namespace
}  // namespace tavry::pdfrender::image
