/*
 * Checks the paint servers in pages written by Page: radial, axial and picture shades, the reuse
 * of a definition, and shades that paint nothing. Filled wraps a single shade in a small list, and
 * the checks look for fragments of the resulting page. Those fragments also pin attribute order
 * and number format, so a change to either shows up here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/display/display_test_util.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pdfrender::svg {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

// A square filled with the list's one shade; `again` fills it a second time.
std::string Filled(display::Shade shade, bool again = false, const geom::Matrix& ctm = kIdentity) {
  display::List l;
  l.shades.push_back(std::move(shade));
  display::Item it{
      .kind = display::Kind::kFill, .path = display::testing::Triangle(l), .ctm = l.AddMatrix(ctm)};
  // Shade numbers count from 1, so this is the entry just pushed.
  it.fill.shade = 1;
  l.items.push_back(it);
  if (again) l.items.push_back(it);
  return Page("", l, kIdentity, 100, 100, 0.001);
}

display::Shade Radial(double r0, double r1, std::array<bool, 2> extend) {
  display::Shade s;
  s.kind = display::ShadeKind::kRadial;
  s.matrix = kIdentity;
  s.coords = {1, 2, r0, 3, 4, r1};
  s.stops = {{0, {0, 0, 0}}, {0.25, {1, 1, 1}}, {1, {1, 0, 0}}};
  s.extend = extend;
  return s;
}

TEST(Gradients, RadialCirclesAndStops) {
  struct Case {
    const char* name;
    display::Shade shade;
    const char* want;
  };
  // In the second case the swap turns offsets 0, .25, 1 into 0, .75, 1 and extend {true, false}
  // into {false, true}, hence the transparent stop in front. The third has no fr because its
  // smaller radius is 0.
  const Case cases[] = {
      {"the larger circle is the end", Radial(2, 10, {true, true}),
       "<radialGradient id=\"g0\" gradientUnits=\"userSpaceOnUse\" cx=\"3\" cy=\"4\" r=\"10\" "
       "fx=\"1\" fy=\"2\" fr=\"2\"><stop offset=\"0\"/><stop offset=\".25\" "
       "stop-color=\"#fff\"/><stop offset=\"1\" stop-color=\"#f00\"/></radialGradient>"},
      {"a larger start circle changes roles", Radial(10, 2, {true, false}),
       "cx=\"1\" cy=\"2\" r=\"10\" fx=\"3\" fy=\"4\" fr=\"2\"><stop offset=\"0\" "
       "stop-opacity=\"0\"/><stop offset=\"0\" stop-color=\"#f00\"/><stop offset=\".75\" "
       "stop-color=\"#fff\"/><stop offset=\"1\"/></radialGradient>"},
      {"a focal radius of 0 and no extension", Radial(0, 5, {false, false}),
       "fx=\"1\" fy=\"2\"><stop offset=\"0\" stop-opacity=\"0\"/><stop offset=\"0\"/>"},
  };
  for (const Case& c : cases) {
    const std::string svg = Filled(c.shade);
    EXPECT_THAT(svg, HasSubstr(c.want)) << c.name;
    EXPECT_THAT(svg, HasSubstr("fill=\"url(#g0)\"")) << c.name;
  }
  // The far end of the third case: the transparent stop shares offset 1 with the final colour and
  // follows it, which cuts the paint off there.
  EXPECT_THAT(Filled(Radial(0, 5, {false, false})),
              HasSubstr("stop-color=\"#f00\"/><stop offset=\"1\" stop-opacity=\"0\"/>"));
}

TEST(Gradients, AxialTransformsSharingAndDegenerate) {
  display::Shade axial;
  axial.matrix = kIdentity;
  axial.coords = {0, 0, 0.5, 0, 0, 0};
  axial.stops = {{0, {0, 0, 0}}, {0.123456, {0, 0, 1}}, {1, {1, 1, 1}}};
  axial.extend = {true, true};
  // The length is 0.5 × 2 = 1, where 2 is the sum of the identity's absolute entries, so a
  // precision of 0.001 asks for 3 decimals and .123456 is cut to .123.
  const std::string svg = Filled(axial, true);
  EXPECT_THAT(svg, HasSubstr("<linearGradient id=\"g0\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
                             "y1=\"0\" x2=\".5\" y2=\"0\"><stop offset=\"0\"/><stop "
                             "offset=\".123\" stop-color=\"#00f\"/>"));
  EXPECT_THAT(svg, Not(HasSubstr("id=\"g1\"")));
  EXPECT_THAT(svg, Not(HasSubstr("gradientTransform")));

  // Now the length is 5000 × 4 = 20000. Three decimals could shift a stop by 10 units there, so
  // the offset keeps its six digits.
  axial.coords = {0, 0, 5000, 0, 0, 0};
  axial.matrix = {2, 0, 0, 2, 1, 1};
  const std::string long_one = Filled(axial);
  EXPECT_THAT(long_one, HasSubstr("offset=\".123456\""));
  EXPECT_THAT(long_one, HasSubstr("gradientTransform=\"matrix(2 0 0 2 1 1)\""));

  // A matrix that flattens the shade to a point gives no gradient, and the path is then left out
  // altogether.
  axial.matrix = {0, 0, 0, 0, 1, 1};
  EXPECT_THAT(Filled(axial), Not(HasSubstr("<path")));
}

TEST(Gradients, PictureShadesArePatterns) {
  display::Shade pic;
  pic.kind = display::ShadeKind::kPicture;
  pic.matrix = kIdentity;
  EXPECT_THAT(Filled(pic), Not(HasSubstr("<path")));  // no such picture

  display::List l;
  l.images.push_back(
      {.mime = "image/png", .data = "abc", .w = 2, .h = 2, .smooth = true, .deferred = 0});
  // Picture indices count from 0, unlike the shade number below.
  pic.img = 0;
  l.shades.push_back(pic);
  display::PathBuilder pb;
  pb.Begin(l);
  pb.MoveTo({0, 0});
  pb.LineTo({1, 0});
  pb.Close();
  display::Item it{.kind = display::Kind::kFill, .path = pb.Ref(), .ctm = l.AddMatrix(kIdentity)};
  it.fill.shade = 1;
  l.items.push_back(it);
  // The identity is written out here, while gradientTransform omits it. The match runs on to the
  // path, which pins the definition directly before its user.
  EXPECT_THAT(Page("", l, kIdentity, 10, 10, 0.001),
              HasSubstr("<pattern id=\"g0\" patternUnits=\"userSpaceOnUse\" width=\"1\" "
                        "height=\"1\" patternTransform=\"matrix(1 0 0 1 0 0)\"><image "
                        "width=\"1\" height=\"1\" preserveAspectRatio=\"none\" "
                        "transform=\"matrix(1 0 0 -1 0 1)\" "
                        "href=\"data:image/png;base64,YWJj\"/></pattern><path"));
}

}  // namespace
}  // namespace tavry::pdfrender::svg
