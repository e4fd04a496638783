/*
 * Runs small content streams through the interpreter and checks the images that come out. The
 * tests look at the items, the stored pictures, the deferred blobs and the recorded misses
 * together, because caching and budgets show only in how these counts differ. Kinds gives the item
 * kinds as one string, which keeps the order of drawing visible.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/interp_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Kinds;
using testing::PageFixture;
using testing::StreamBody;

const std::string kGray =
    "/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8";
const std::string kStencil = "/Subtype /Image /Width 1 /Height 1 /ImageMask true";
// One T.6 row pair of 8 pixels, a codec whose images travel as deferred blobs.
const std::string kFaxKeys =
    "/Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
    "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>";
const std::string kFax("\x2F\x78", 2);

// The sample strings are built with explicit lengths, since a zero byte would otherwise end them.
// /F and /F2 hold the same bytes under different object numbers.
PageFixture Images() {
  return PageFixture(
      "<< /XObject << /G 4 0 R /S 5 0 R /F 6 0 R /F2 7 0 R >> /ColorSpace << /C [/Indexed "
      "/DeviceRGB 0 <ff0000>] >> /Pattern << /P 8 0 R >> >>",
      {{4, StreamBody(kGray, std::string("\x00\xff", 2))},
       {5, StreamBody(kStencil, std::string("\x00", 1))},
       {6, StreamBody(kFaxKeys, kFax)},
       {7, StreamBody(kFaxKeys, kFax)},
       {8,
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 "
        "0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"}});
}

// Pictures count decodes that were stored and items count drawings, so a cache hit shows as more
// items than pictures.
TEST(Images, CacheKeysShareOnePicturePerKey) {
  PageFixture fx = Images();
  struct Case {
    const char* name;
    std::string content;
    size_t pictures;
    size_t items;
  };
  const std::string rgb_inline = "BI /W 1 /H 1 /CS /RGB /BPC 8 ID \xff\x80\x80 EI ";
  // /C is looked up in the page's resources, so the image has no usable key and equal text still
  // gives two pictures.
  const std::string named_inline =
      "BI /W 1 /H 1 /CS /C /BPC 8 ID \xff\x80\x80 EI 1 0 0 1 0 0 cm 1 0 0 1 0 0 cm ";
  const Case cases[] = {
      {"one XObject drawn three times", "/G Do 1 0 0 1 5 5 cm /G Do /G Do", 1, 3},
      {"a stencil in red and blue", "1 0 0 rg /S Do 0 0 1 rg /S Do", 2, 2},
      {"a stencil twice in red", "1 0 0 rg /S Do /S Do", 1, 2},
      {"an inline image in a device space", rgb_inline + rgb_inline, 1, 2},
      {"an inline image in a named space", named_inline + named_inline, 2, 2},
  };
  for (const Case& c : cases) {
    Result r = fx.Run(c.content);
    EXPECT_EQ(r.list.images.size(), c.pictures) << c.name;
    EXPECT_EQ(r.list.items.size(), c.items) << c.name;
    EXPECT_THAT(r.missing, IsEmpty()) << c.name;
    EXPECT_THAT(r.warnings, IsEmpty()) << c.name;
  }
}

TEST(Images, ItemPlacementAndAlpha) {
  PageFixture fx("<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /G 4 0 R /S 5 0 R >> >>",
                 {{4, StreamBody(kGray, std::string("\x00\xff", 2))},
                  {5, StreamBody(kStencil, std::string("\x00", 1))}});
  // The opacity is set before both drawings: the plain picture takes it on its item, the stencil
  // in its pixels.
  Result r = fx.Run("/H gs 100 0 0 50 10 20 cm /G Do /S Do");
  ASSERT_EQ(Kinds(r.list), "image image");
  const display::Item& plain = r.list.items[0];
  EXPECT_EQ(r.list.matrices[plain.ctm], (geom::Matrix{100, 0, 0, 50, 10, 20}));
  EXPECT_EQ(plain.fill.alpha, 0.5);
  EXPECT_EQ(r.list.images[plain.img].mime, "image/png");
  EXPECT_EQ(r.list.images[plain.img].w, 2);
  // The stencil carries its opacity in its pixels.
  EXPECT_EQ(r.list.items[1].fill.alpha, 1);
}

TEST(Images, InlineStencilFlag) {
  PageFixture fx;
  // The flag's value decides, not its presence: with /IM false this is an ordinary gray picture.
  Result ordinary = fx.Run("BI /W 1 /H 1 /IM false /CS /G /BPC 8 ID \x80 EI");
  // The length of 38 covers the whole text, the zero sample byte included; without it the string
  // would stop at that byte.
  Result stencil = fx.Run(std::string("1 0 0 rg BI /W 1 /H 1 /IM true ID \x00 EI", 38));
  ASSERT_EQ(Kinds(ordinary.list), "image");
  ASSERT_EQ(Kinds(stencil.list), "image");
  EXPECT_THAT(stencil.missing, IsEmpty());
}

TEST(Images, StencilsWithUnusableOrPatternFills) {
  PageFixture fx = Images();
  // The resources have no such space, so the fill is marked unusable and the stencil is reported
  // instead of drawn.
  Result bad = fx.Run("/Unknown cs /S Do");
  EXPECT_EQ(Kinds(bad.list), "");
  EXPECT_THAT(bad.missing, ElementsAre("fill color space"));

  // The stencil becomes the mask of a group that the fill paint covers.
  Result pat = fx.Run("/Pattern cs /P scn 2 0 0 2 0 0 cm /S Do");
  ASSERT_THAT(Kinds(pat.list), ::testing::StartsWith("group"));
  const display::Item& begin = pat.list.items[0];
  // Masks are numbered from 1, so mask 1 is masks[0] below.
  ASSERT_EQ(begin.mask, 1);
  EXPECT_TRUE(begin.isolated);
  const display::List& inside = *pat.list.masks[0].content;
  EXPECT_EQ(Kinds(inside), "image");
  // The stencil is placed inside the mask by the matrix that was current on the page.
  EXPECT_EQ(inside.matrices[inside.items[0].ctm], (geom::Matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(pat.list.items.back().kind, display::Kind::kGroupEnd);
}

TEST(Images, DeferredBlobsAreNumberedFromOne) {
  PageFixture fx = Images();
  // /F and /F2 are cached apart because their references differ, the second /F is a hit, and /G is
  // not deferred: four drawings, three pictures, two blobs.
  Result r = fx.Run("/F Do /F2 Do /F Do /G Do", {.defer_images = true});
  ASSERT_EQ(r.list.images.size(), 3u);
  EXPECT_EQ(r.list.images[0].deferred, 1);
  EXPECT_EQ(r.list.images[1].deferred, 2);
  EXPECT_EQ(r.list.images[2].deferred, 0);
  EXPECT_THAT(r.list.images[0].data, IsEmpty());
  ASSERT_EQ(r.deferred.size(), 2u);
  EXPECT_THAT(r.deferred[0], ::testing::StartsWith("%PDF"));

  // Deferral has to be asked for; by default the same picture carries no blob number.
  Result now = fx.Run("/F Do");
  ASSERT_EQ(now.list.images.size(), 1u);
  EXPECT_EQ(now.list.images[0].deferred, 0);
  EXPECT_THAT(now.deferred, IsEmpty());
}

TEST(Images, FailuresAndTheBudget) {
  PageFixture fx("<< /XObject << /Bad 4 0 R /Big 5 0 R /G 6 0 R >> >>",
                 {{4, StreamBody("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 3 "
                                 "/ColorSpace /DeviceGray",
                                 "x")},
                  {5, StreamBody("/Subtype /Image /Width 100000 /Height 100000 "
                                 "/BitsPerComponent 8 /ColorSpace /DeviceGray",
                                 "")},
                  {6, StreamBody(kGray, std::string("\x00\xff", 2))}});
  // /Bad fails twice but is listed once. /Big asks for 10,000,000,000 pixels and is refused before
  // decoding, without using up the budget, so /G is still drawn.
  Result r = fx.Run("/Bad Do /Bad Do /Big Do /G Do");
  EXPECT_EQ(Kinds(r.list), "image");
  ASSERT_EQ(r.missing.size(), 2u);
  EXPECT_THAT(r.missing[0], HasSubstr("image: "));
  EXPECT_EQ(r.missing[1], kImageBudget);

  Options small;
  // Enough for one 2 × 1 picture with 1 pixel left over.
  small.limits.image_pixels = 3;
  Result spent = fx.Run("/G Do /G Do 1 0 0 1 1 1 cm /G Do", small);
  EXPECT_EQ(Kinds(spent.list), "image image image");  // one decode, cached
  // The samples differ, so the second image misses the cache and needs 2 pixels where 1 is left.
  Result over =
      fx.Run("BI /W 2 /H 1 /CS /G /BPC 8 ID ab EI BI /W 2 /H 1 /CS /G /BPC 8 ID cd EI", small);
  EXPECT_EQ(Kinds(over.list), "image");
  EXPECT_THAT(over.missing, ElementsAre(kImageBudget));
}

// Pictures decoded ahead must appear in the same order, with the same bytes and misses, as in a
// run with a single worker.
TEST(Images, PrefetchChangesNothing) {
  std::string res = "<< /XObject << ";
  std::vector<std::pair<uint32_t, std::string>> objects;
  for (uint32_t i = 0; i < 6; i++) {
    res += "/I" + std::to_string(i) + " " + std::to_string(4 + i) + " 0 R ";
    // Each picture has samples of its own, for example 80 and 253 for i = 2, so a mix-up between
    // pictures shows in the data.
    const std::string samples = {static_cast<char>(i * 40), static_cast<char>(255 - i)};
    // The last one fails to decode, the one before is a stencil, which is never prefetched.
    objects.push_back({4 + i, i == 5   ? StreamBody(kGray + " /Filter /Bogus", "xx")
                              : i == 4 ? StreamBody(kStencil, std::string("\x00", 1))
                                       : StreamBody(kGray, samples)});
  }
  PageFixture fx(res + ">> >>", objects);
  // Names repeat and come out of numeric order, so cached, failing and new pictures alternate.
  const std::string content = "/I0 Do /I1 Do /I5 Do /I2 Do /I0 Do /I3 Do /I4 Do /I5 Do /I3 Do";
  // The result that the runs with more workers are held against.
  Result alone = fx.Run(content, {.workers = 1});
  for (int workers : {2, 8}) {
    Result r = fx.Run(content, {.workers = workers});
    ASSERT_EQ(r.list.images.size(), alone.list.images.size()) << workers;
    // Compared index by index, so pictures stored in another order fail as well.
    for (size_t i = 0; i < r.list.images.size(); i++) {
      EXPECT_EQ(r.list.images[i].data, alone.list.images[i].data) << workers << " " << i;
    }
    EXPECT_EQ(Kinds(r.list), Kinds(alone.list)) << workers;
    EXPECT_EQ(r.missing, alone.missing) << workers;
  }
  // /I0 to /I4 are stored once each. /I5 does not decode, and its two drawings leave a single
  // miss.
  EXPECT_EQ(alone.list.images.size(), 5u);
  EXPECT_EQ(alone.missing.size(), 1u);
}

}  // namespace
}  // namespace tavry::pdfrender::interp
