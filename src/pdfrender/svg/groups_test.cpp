#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdfrender/display/display_test_util.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pdfrender::svg {
namespace {

using display::Kind;
using ::testing::HasSubstr;

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

// A list of one triangle path, filled by the items that `Fill` makes, and an axial shade.
struct Builder {
  Builder() {
    triangle = display::testing::Triangle(l);
    ctm = l.AddMatrix(kIdentity);
    display::Shade axial;
    axial.matrix = kIdentity;
    axial.coords = {0, 0, 10, 0, 0, 0};
    axial.stops = {{0, {0, 0, 0}}, {1, {1, 1, 1}}};
    axial.extend = {true, true};
    l.shades.push_back(axial);
  }
  Builder& Fill(bool shaded = false) {
    display::Item it{.kind = Kind::kFill, .path = triangle, .ctm = ctm};
    if (shaded) it.fill.shade = 1;
    l.items.push_back(it);
    return *this;
  }
  Builder& Clip() {
    l.items.push_back({.kind = Kind::kClipPush, .path = triangle, .ctm = ctm});
    return *this;
  }
  Builder& Begin(int32_t mask = 0, double alpha = 1, display::Blend blend = display::Blend::kNormal,
                 bool isolated = false) {
    display::Item it{.kind = Kind::kGroupBegin, .mask = mask, .blend = blend, .isolated = isolated};
    it.fill.alpha = alpha;
    l.items.push_back(it);
    return *this;
  }
  Builder& End() {
    l.items.push_back({.kind = Kind::kGroupEnd});
    return *this;
  }
  // A mask whose content is `content`'s list.
  int32_t AddMask(Builder content, bool luminosity = false, bool transfer = false) {
    display::Mask m;
    m.luminosity = luminosity;
    m.backdrop = {1, 0, 0};
    if (transfer) {
      m.transfer.emplace();
      for (int k = 0; k < 256; ++k) (*m.transfer)[k] = static_cast<uint8_t>(255 - k);
    }
    m.content = std::make_shared<display::List>(std::move(content.l));
    l.masks.push_back(std::move(m));
    return static_cast<int32_t>(l.masks.size());
  }
  std::string Svg() const { return Page("", l, kIdentity, 100, 50, 0.001); }
  // The part after the root's start tag, without the closing tag.
  std::string Body() const {
    const std::string s = Svg();
    const size_t start = s.find("data-quirnalt=\"1\">") + 18;
    return s.substr(start, s.size() - start - 7);
  }

  display::List l;
  display::PathRef triangle;
  int32_t ctm = 0;
};

const std::string kPath = "<path d=\"M0 0 10 0 10 10Z\"/>";
const std::string kRegion = " x=\"0\" y=\"0\" width=\"100\" height=\"50\"";

TEST(Groups, BeginGroupAttributes) {
  struct Case {
    const char* name;
    Builder b;
    std::string want;
  };
  Case cases[] = {
      {"plain", Builder().Begin().Fill().End(), "<g>" + kPath + "</g>"},
      {"half opacity, multiply, isolated",
       Builder().Begin(0, 0.5, display::Blend::kMultiply, true).End(),
       // A blend on the page isolates the page too.
       "<g style=\"isolation:isolate\"><g opacity=\".5\" "
       "style=\"mix-blend-mode:multiply;isolation:isolate\"></g></g>"},
      {"isolated alone", Builder().Begin(0, 1, display::Blend::kNormal, true).End(),
       "<g style=\"isolation:isolate\"></g>"},
      {"screen alone", Builder().Begin(0, 1, display::Blend::kScreen).End(),
       "<g style=\"isolation:isolate\"><g style=\"mix-blend-mode:screen\"></g></g>"},
      {"an end without a group, and a group left open", Builder().End().Begin().Fill(),
       "<g>" + kPath + "</g>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.b.Body(), c.want) << c.name;
}

TEST(Groups, Masks) {
  // An alpha mask without a transfer table: content directly, no filter; the masked group
  // opens two groups and its end closes both.
  Builder alpha;
  alpha.Begin(alpha.AddMask(Builder().Fill()), 0.5).Fill().End().Fill();
  EXPECT_EQ(alpha.Body(), "<mask id=\"m0\" maskUnits=\"userSpaceOnUse\"" + kRegion +
                              " mask-type=\"alpha\">" + kPath +
                              "</mask><g opacity=\".5\" mask=\"url(#m0)\"><g "
                              "style=\"isolation:isolate\">" +
                              kPath + "</g></g>" + kPath);

  // A luminosity mask: the colour matrix alone and the backdrop under the content.
  Builder lum;
  lum.Begin(lum.AddMask(Builder().Fill(), true)).End();
  EXPECT_THAT(lum.Body(),
              HasSubstr("<filter id=\"f0\" filterUnits=\"userSpaceOnUse\"" + kRegion +
                        " color-interpolation-filters=\"sRGB\"><feColorMatrix type=\"matrix\" "
                        "values=\".3 .59 .11 0 0 .3 .59 .11 0 0 .3 .59 .11 0 0 0 0 0 1 "
                        "0\"/></filter><mask id=\"m0\" maskUnits=\"userSpaceOnUse\"" +
                        kRegion + "><g filter=\"url(#f0)\"><rect" + kRegion + " fill=\"#f00\"/>" +
                        kPath + "</g></mask>"));

  // Transfer tables: one function for an alpha mask, three for a luminosity mask.
  Builder tables;
  tables.Begin(tables.AddMask(Builder(), false, true)).End();
  tables.Begin(tables.AddMask(Builder(), true, true)).End();
  const std::string t = tables.Body();
  EXPECT_THAT(t, HasSubstr("<filter id=\"f0\" filterUnits=\"userSpaceOnUse\"" + kRegion +
                           " color-interpolation-filters=\"sRGB\"><feComponentTransfer><feFuncA "
                           "type=\"discrete\" tableValues=\"1 .9961 .9922 "));
  EXPECT_THAT(t, HasSubstr(" .0039 0\"/></feComponentTransfer></filter><mask id=\"m0\""));
  EXPECT_THAT(t, HasSubstr("0 0 0 1 0\"/><feComponentTransfer><feFuncR type=\"discrete\""));
  EXPECT_THAT(t, HasSubstr("\"/><feFuncG type=\"discrete\""));
  EXPECT_THAT(t, HasSubstr("\"/><feFuncB type=\"discrete\""));
  EXPECT_THAT(t, HasSubstr("<mask id=\"m1\" maskUnits=\"userSpaceOnUse\"" + kRegion +
                           "><g filter=\"url(#f1)\"><rect"));

  // One index used twice in a list is defined once; the same index in a nested list is a mask
  // of its own.
  Builder inner;
  inner.Begin(inner.AddMask(Builder().Fill())).End();
  Builder twice;
  const int32_t m = twice.AddMask(std::move(inner));
  twice.Begin(m).End().Begin(m).End();
  const std::string s = twice.Body();
  EXPECT_THAT(s, HasSubstr("<mask id=\"m0\""));
  EXPECT_THAT(s, HasSubstr("<mask id=\"m1\""));
  EXPECT_EQ(s.find("<mask id=\"m0\""), s.rfind("<mask id=\"m0\""));
  EXPECT_EQ(s.find("<mask id=\"m1\""), s.rfind("<mask id=\"m1\""));
  EXPECT_EQ(s.find("mask=\"url(#m0)\"") != s.rfind("mask=\"url(#m0)\""), true);
}

// A painted item with a mask or a blend mode is wrapped in a group of its own, which never
// carries an opacity; an item with neither is not.
TEST(Groups, CompositeWrappers) {
  Builder screen;
  screen.Fill();
  screen.l.items[0].blend = display::Blend::kScreen;
  screen.l.items[0].fill.alpha = 0.5;
  EXPECT_EQ(screen.Body(),
            "<g style=\"isolation:isolate\"><g style=\"mix-blend-mode:screen\"><path d=\"M0 0 10 "
            "0 10 10Z\" fill-opacity=\".5\"/></g></g>");

  Builder masked;
  const int32_t m = masked.AddMask(Builder().Fill());
  masked.Fill().Fill().Fill();
  masked.l.items[0].mask = m;
  masked.l.items[1].mask = m;
  EXPECT_EQ(masked.Body(), "<mask id=\"m0\" maskUnits=\"userSpaceOnUse\"" + kRegion +
                               " mask-type=\"alpha\">" + kPath + "</mask><g mask=\"url(#m0)\">" +
                               kPath + "</g><g mask=\"url(#m0)\">" + kPath + "</g>" + kPath);
}

// Nested content defines its own clips and paint servers, numbered on from the page's, and the
// page's definitions serve the page again after it.
TEST(Groups, NestedContentDefinesItsOwnClipsAndGradients) {
  Builder content;
  content.Fill(true).Fill(true).Clip().Clip();  // both clips left open
  Builder page;
  page.Fill(true).Clip();
  page.Begin(page.AddMask(std::move(content))).End();
  page.Fill(true).Clip();
  const std::string s = page.Body();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<linearGradient id=\"g0\""), 1u);
  EXPECT_EQ(count("<linearGradient id=\"g1\""), 1u);
  EXPECT_EQ(count("<linearGradient"), 2u);
  EXPECT_EQ(count("fill=\"url(#g0)\""), 2u);
  EXPECT_EQ(count("fill=\"url(#g1)\""), 2u);
  EXPECT_EQ(count("<clipPath id=\"c0\""), 1u);
  EXPECT_EQ(count("<clipPath id=\"c1\""), 1u);
  EXPECT_EQ(count("<clipPath"), 2u);
  EXPECT_EQ(count("clip-path=\"url(#c0)\""), 2u);
  EXPECT_EQ(count("clip-path=\"url(#c1)\""), 2u);
  // The mask's own clips are closed inside it.
  EXPECT_THAT(s, HasSubstr("<g clip-path=\"url(#c1)\"><g clip-path=\"url(#c1)\"></g></g></mask>"));
  // The definitions inside the mask come after the page's first ones.
  EXPECT_LT(s.find("id=\"g0\""), s.find("<mask"));
  EXPECT_GT(s.find("id=\"g1\""), s.find("<mask"));
}

}  // namespace
}  // namespace tavry::pdfrender::svg
