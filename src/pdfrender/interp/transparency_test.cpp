/*
 * Checks how the interpreter records blend modes, soft masks and transparency groups set through
 * ExtGState entries and form XObjects. Pages are built in memory by PageFixture and run, and the
 * tests then read the items, masks, misses and warnings of the result. A mask, like a tile, holds
 * a display list of its own, and items refer to it by a number starting at 1, with 0 for no mask.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/interp_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Kinds;
using testing::PageFixture;
using testing::Paints;
using xref::testing::StreamBody;

// Covers an array, where the first name is taken, an empty array, /Compatible and an unknown name,
// which all three give Normal, and two plain names.
TEST(Transparency, BlendModes) {
  PageFixture fx(
      "<< /ExtGState << /A << /BM [/Multiply /Screen] >> /B << /BM [] >> /C << /BM /Compatible "
      ">> /D << /BM /Foo >> /E << /BM /ColorDodge >> /F << /BM /Luminosity >> >> >>");
  struct Case {
    const char* gs;
    display::Blend want;
  };
  const Case cases[] = {{"A", display::Blend::kMultiply},   {"B", display::Blend::kNormal},
                        {"C", display::Blend::kNormal},     {"D", display::Blend::kNormal},
                        {"E", display::Blend::kColorDodge}, {"F", display::Blend::kLuminosity}};
  for (const Case& c : cases) {
    // ColorDodge is set first, so a Normal result shows that the entry replaced the earlier mode
    // and was not just skipped.
    Result r = fx.Run("/E gs /" + std::string(c.gs) + " gs 0 0 1 1 re f");
    ASSERT_EQ(Paints(r.list).size(), 1u);
    EXPECT_EQ(Paints(r.list)[0].blend, c.want) << c.gs;
    // Even the unknown name is not reported as missing.
    EXPECT_THAT(r.missing, IsEmpty());
  }
}

// Masks over a group that fills a square, with the dictionaries the cases vary.
PageFixture MaskPage() {
  // The three groups draw the same square and differ in their group colour space: object 4 has
  // none, 5 is DeviceRGB and 6 is DeviceGray.
  const std::string fill = "0 0 1 1 re f";
  return PageFixture(
      "<< /ExtGState << /Alpha << /SMask << /S /Alpha /BC [1 1 1] /G 4 0 R >> >> "
      "/Rgb << /SMask << /S /Luminosity /BC [1 1 1] /G 5 0 R >> >> "
      "/NoCS << /SMask << /BC [1 1 1] /G 4 0 R >> >> "
      "/Gray << /SMask << /S /Luminosity /BC [0.5] /G 6 0 R >> >> "
      "/Inv << /SMask << /G 4 0 R /TR 7 0 R >> >> /Id << /SMask << /G 4 0 R /TR /Identity >> >> "
      "/Ref << /SMask 8 0 R >> /None << /SMask /None >> /NoG << /SMask << /S /Alpha >> >> >> >>",
      {{4, StreamBody("/Subtype /Form /BBox [0 0 1 1]", fill)},
       {5, StreamBody("/Subtype /Form /Group << /S /Transparency /CS /DeviceRGB >>", fill)},
       {6, StreamBody("/Subtype /Form /Group << /S /Transparency /CS /DeviceGray >>", fill)},
       {7, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"},
       {8, "<< /S /Alpha /G 4 0 R >>"}});
}

// Checks the kind of mask, its backdrop and its transfer table for dictionaries that leave out or
// vary one entry at a time.
TEST(Transparency, SoftMaskRecords) {
  PageFixture fx = MaskPage();
  struct Case {
    const char* gs;
    bool luminosity;
    display::Color backdrop;
  };
  // A backdrop of 0.5 is held in 8-bit steps and rounded down: 0.5 × 255 = 127.5 becomes 127.
  const double half = 127.0 / 255;
  // An alpha mask ignores its /BC, so the backdrop stays black. A mask without /S counts as
  // luminosity, and without a group colour space its /BC is not used either.
  const Case cases[] = {{"Alpha", false, {0, 0, 0}},
                        {"Rgb", true, {1, 1, 1}},
                        {"NoCS", true, {0, 0, 0}},
                        {"Gray", true, {half, half, half}}};
  for (const Case& c : cases) {
    Result r = fx.Run("/" + std::string(c.gs) + " gs 0 0 1 1 re f");
    ASSERT_EQ(r.list.masks.size(), 1u) << c.gs;
    const display::Mask& m = r.list.masks[0];
    EXPECT_EQ(m.luminosity, c.luminosity) << c.gs;
    EXPECT_EQ(m.backdrop, c.backdrop) << c.gs;
    EXPECT_FALSE(m.transfer) << c.gs;
    ASSERT_NE(m.content, nullptr);
    EXPECT_THAT(Kinds(*m.content), ::testing::HasSubstr("fill")) << c.gs;
    EXPECT_EQ(Paints(r.list)[0].mask, 1) << c.gs;
    EXPECT_THAT(r.missing, IsEmpty()) << c.gs;
  }

  // /Inv maps x to 1 - x through a function, while /Id names /Identity.
  Result inv = fx.Run("/Inv gs 0 0 1 1 re f /Id gs 0 0 1 1 re f");
  ASSERT_EQ(inv.list.masks.size(), 2u);
  ASSERT_TRUE(inv.list.masks[0].transfer);
  // The table has one entry per 8-bit level: 0 goes to 255, 128 to 127 and 255 to 0.
  EXPECT_EQ((*inv.list.masks[0].transfer)[0], 255);
  EXPECT_EQ((*inv.list.masks[0].transfer)[128], 127);
  EXPECT_EQ((*inv.list.masks[0].transfer)[255], 0);
  // Identity leaves the transfer unset rather than storing a table that changes nothing.
  EXPECT_FALSE(inv.list.masks[1].transfer);

  // /None, and a mask without a group, take the mask off.
  Result none = fx.Run("/Alpha gs /None gs 0 0 1 1 re f /Alpha gs /NoG gs 0 0 1 1 re f");
  for (const display::Item& it : Paints(none.list)) EXPECT_EQ(it.mask, 0);
}

// The mask's content is laid out with the matrix in force when gs runs, so one mask dictionary
// needs a record for each matrix it is set under.
TEST(Transparency, MaskContentInPageSpaceAndCachedPerCTM) {
  PageFixture fx = MaskPage();
  Result r =
      fx.Run("/Ref gs 0 0 1 1 re f /Ref gs 0 0 1 1 re f 2 0 0 2 0 0 cm /Ref gs 0 0 1 1 re f");
  // The first two gs calls share a matrix and so a mask; the third follows a cm and gets its own.
  ASSERT_EQ(r.list.masks.size(), 2u);
  const std::vector<display::Item> paints = Paints(r.list);
  ASSERT_EQ(paints.size(), 3u);
  EXPECT_EQ(paints[0].mask, 1);
  EXPECT_EQ(paints[1].mask, 1);
  EXPECT_EQ(paints[2].mask, 2);
  const display::List& scaled = *r.list.masks[1].content;
  const display::Item fill = Paints(scaled).at(0);
  // The scale set on the page is already part of the mask content's matrix, so a consumer needs no
  // further transform from the page.
  EXPECT_EQ(scaled.matrices[fill.ctm], (geom::Matrix{2, 0, 0, 2, 0, 0}));
}

TEST(Transparency, MasksNestFourDeep) {
  // Each level's group sets the next level's mask; the fifth is dropped.
  std::string gs;
  std::vector<std::pair<uint32_t, std::string>> objects;
  // Six levels are defined, more than the four that may nest, so the walk below ends at the limit
  // and not for want of masks.
  for (uint32_t k = 0; k < 6; k++) {
    gs += fmt::format("/M{} << /SMask << /S /Alpha /G {} 0 R >> >> ", k, 10 + k);
    objects.push_back({10 + k, StreamBody("/Subtype /Form /Resources 3 0 R",
                                          fmt::format("/M{} gs 0 0 1 1 re f", k + 1))});
  }
  PageFixture fx("<< /ExtGState << " + gs + ">> >>", objects);
  Result r = fx.Run("/M0 gs 0 0 1 1 re f");
  int depth = 0;
  // Follows the first mask of each list; the list whose gs was dropped has no masks and ends the
  // loop.
  for (const display::List* l = &r.list; !l->masks.empty(); l = l->masks[0].content.get()) {
    depth++;
  }
  EXPECT_EQ(depth, 4);
}

// Works through where a form's opacity ends up, on the group or on its marks, and when a blend
// mode inside a group can be kept.
TEST(Transparency, FormGroups) {
  PageFixture fx(
      "<< /XObject << /G 4 0 R /P 5 0 R /I 6 0 R >> /ExtGState << /H << /ca 0.5 >> /Mul << /BM "
      "/Multiply >> >> >>",
      {{4, StreamBody("/Subtype /Form /Group << /S /Transparency >>", "0 0 1 1 re f")},
       {5, StreamBody("/Subtype /Form", "0 0 1 1 re f")},
       {6, StreamBody("/Subtype /Form /Group << /S /Transparency /I true >>",
                      "/Mul gs 0 0 1 1 re f")}});
  // With a /Group entry the opacity applies once to the finished group, so the marks inside keep
  // alpha 1.
  Result g = fx.Run("/H gs /G Do");
  ASSERT_EQ(Kinds(g.list), "group fill end");
  EXPECT_EQ(g.list.items[0].fill.alpha, 0.5);
  EXPECT_EQ(g.list.items[1].fill.alpha, 1);

  // Without a /Group entry the form is no transparency group: the bracket is still recorded but at
  // alpha 1, and each mark takes the 0.5.
  Result p = fx.Run("/H gs /P Do");
  ASSERT_EQ(Kinds(p.list), "group fill end");
  EXPECT_EQ(p.list.items[0].fill.alpha, 1);
  EXPECT_EQ(p.list.items[1].fill.alpha, 0.5);

  // At full opacity a group that is not isolated makes no difference, so no bracket is recorded.
  EXPECT_EQ(Kinds(fx.Run("/G Do").list), "fill");
  // An isolated group keeps its bracket even at full opacity, since the Multiply inside must not
  // see the page below.
  Result i = fx.Run("/I Do");
  ASSERT_EQ(Kinds(i.list), "group fill end");
  EXPECT_TRUE(i.list.items[0].isolated);
  EXPECT_THAT(i.missing, IsEmpty());

  // The blend is set after the group has ended, so it does not count as a blend inside it.
  Result nested = fx.Run("/H gs /G Do /Mul gs 0 0 1 1 re f");
  EXPECT_THAT(nested.missing, IsEmpty());
  // A blend inside a group that is not isolated must see what lies below: a group opacity moves
  // onto the group's marks and nested groups, as an SVG group with an opacity
  // would isolate them. Under a soft mask it cannot be shown apart from what lies below.
  PageFixture inner(
      "<< /XObject << /G 4 0 R >> /ExtGState << /H << /ca 0.5 >> /S << /SMask << /S /Alpha /G "
      "5 0 R >> >> >> >>",
      {{4, StreamBody("/Subtype /Form /Group << /S /Transparency >> /Resources << /XObject << "
                      "/N 6 0 R >> /ExtGState << /Mul << /BM /Multiply >> >> >>",
                      "/Mul gs 0 0 1 1 re f /N Do")},
       {5, StreamBody("/Subtype /Form", "0 0 1 1 re f")},
       {6, StreamBody("/Subtype /Form /Group << /S /Transparency >>", "0.5 g 0 0 1 1 re f")}});
  Result carried = inner.Run("/H gs /G Do");
  EXPECT_THAT(carried.missing, IsEmpty());
  EXPECT_THAT(carried.warnings,
              ElementsAre("opacity of a group with blend modes applied to each of its marks"));
  // The outer bracket drops to alpha 1 and hands its 0.5 to the Multiply fill and to the nested
  // group. The nested group's own fill stays at 1, or the opacity would count twice.
  ASSERT_EQ(Kinds(carried.list), "group fill group fill end end");
  EXPECT_EQ(carried.list.items[0].fill.alpha, 1);
  EXPECT_EQ(carried.list.items[1].fill.alpha, 0.5);
  EXPECT_EQ(carried.list.items[1].blend, display::Blend::kMultiply);
  EXPECT_EQ(carried.list.items[2].fill.alpha, 0.5);  // the nested group, drawn in Multiply
  EXPECT_EQ(carried.list.items[3].fill.alpha, 1);
  // A soft mask cannot be handed on to the marks in this way, so the same form is reported as a
  // miss.
  EXPECT_THAT(inner.Run("/S gs /G Do").missing,
              ElementsAre("blend mode inside a non-isolated group with opacity or a mask"));

  // An isolated group inside shields the outer one: the blend sees the inner group's backdrop.
  PageFixture shielded(
      "<< /XObject << /O 4 0 R >> /ExtGState << /H << /ca 0.5 >> >> >>",
      {{4, StreamBody("/Subtype /Form /Group << /S /Transparency >> /Resources << /XObject << "
                      "/I 5 0 R >> >>",
                      "/I Do")},
       {5, StreamBody("/Subtype /Form /Group << /S /Transparency /I true >> /Resources << "
                      "/ExtGState << /Mul << /BM /Multiply >> >> >>",
                      "/Mul gs 0 0 1 1 re f")}});
  Result kept = shielded.Run("/H gs /O Do");
  EXPECT_THAT(kept.missing, IsEmpty());
  EXPECT_THAT(kept.warnings, IsEmpty());
  // Both brackets are kept and the outer one holds its 0.5, with no need to move the opacity onto
  // the marks.
  ASSERT_EQ(Kinds(kept.list), "group group fill end end");
  EXPECT_EQ(kept.list.items[0].fill.alpha, 0.5);
}

// Items inside a mask's list are charged to the same limit as the page's own.
TEST(Transparency, MaskContentCountsToThePageBudget) {
  PageFixture fx("<< /ExtGState << /M << /SMask << /S /Alpha /G 4 0 R >> >> >> >>",
                 {{4, StreamBody("/Subtype /Form", std::string(40, ' ') + "0 0 1 1 re f " +
                                                       "0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f")}});
  Options opt;
  // The mask alone has four fills, so the limit of 3 is already too small for its content, before
  // the page's two.
  opt.limits.items = 3;
  Result r = fx.Run("/M gs 0 0 1 1 re f 0 0 1 1 re f", opt);
  ASSERT_EQ(r.list.masks.size(), 1u);
  // Only an upper bound on the sum is checked, not how the items are split between mask and page.
  EXPECT_LE(r.list.items.size() + r.list.masks[0].content->items.size(), 3u);
  // Running out is reported once, however many later marks are dropped.
  EXPECT_THAT(r.missing, ElementsAre(std::string(kTooComplex)));
}

}  // namespace
}  // namespace tavry::pdfrender::interp
