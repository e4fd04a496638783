/*
 * Each test builds a small page whose catalog holds the optional content properties in question,
 * runs a content stream over it and compares the kinds of items in the display list. OCPage
 * supplies the objects, and Shown reduces a run to whether one tagged square was painted. The
 * tests cover configurations, membership dictionaries with expressions, the depth and sharing
 * limits, and what survives inside hidden content.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/interp_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using testing::Kinds;
using testing::PageFixture;
using xref::testing::StreamBody;

// Groups A (10), B (11), C (12, for design only), D (13, whose usage turns it off), membership
// dictionaries and expressions from 20 up, a form (30) and an image (31) under group A, and the
// catalog's optional content properties `props`.
PageFixture OCPage(const std::string& props,
                   std::vector<std::pair<uint32_t, std::string>> extra = {}) {
  std::vector<std::pair<uint32_t, std::string>> objects = {
      {1,
       "<< /Type /Catalog /Pages 2 0 R " + (props.empty() ? "" : "/OCProperties " + props) + " >>"},
      {10, "<< /Type /OCG /Name (A) >>"},
      {11, "<< /Type /OCG /Name (B) >>"},
      {12, "<< /Type /OCG /Name (C) /Intent /Design >>"},
      {13, "<< /Type /OCG /Name (D) /Usage << /View << /ViewState /OFF >> >> >>"},
      {30, StreamBody("/Subtype /Form /OC 10 0 R", "0 0 1 1 re f")},
      {31, StreamBody("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /OC 10 0 R",
                      "x")},
  };
  std::string names;
  for (auto& [num, body] : extra) {
    // Each extra object also becomes a properties resource, so object 20 can be tagged as /E20.
    names += fmt::format("/E{} {} 0 R ", num, num);
    objects.emplace_back(num, std::move(body));
  }
  return PageFixture("<< /Properties << /A 10 0 R /B 11 0 R /C 12 0 R /D 13 0 R " + names +
                         ">> /XObject << /F 30 0 R /I 31 0 R >> >>",
                     objects);
}

// Whether a square in a section tagged with the properties `name` is drawn.
bool Shown(PageFixture& fx, const std::string& name) {
  // The name is looked up in the page's Properties, so the group arrives as a reference and can
  // match the configuration's lists.
  const Result r = fx.Run("/OC /" + name + " BDC 0 0 1 1 re f EMC");
  EXPECT_THAT(r.missing, ::testing::IsEmpty());
  return Kinds(r.list) == "fill";
}

// All four groups are listed because a configuration only affects groups found in this array.
const std::string kGroups = "/OCGs [10 0 R 11 0 R 12 0 R 13 0 R]";

TEST(OptionalContent, Configurations) {
  struct Case {
    const char* name;
    std::string props;
    const char* group;
    bool shown;
  };
  // D is hidden by its own usage even with no configuration at all. A group in both ON and OFF is
  // off. In the auto state case the first AS entry has no View dictionary and changes nothing,
  // while the second turns A off. An entry for printing is passed over. Of the three Configs cases
  // only the one with a View intent replaces D; without an Intent the default configuration stays
  // in force.
  const Case cases[] = {
      {"no properties", "", "A", true},
      {"no properties, usage off", "", "D", false},
      {"base off, listed on", "<< " + kGroups + " /D << /BaseState /OFF /ON [10 0 R] >> >>", "A",
       true},
      {"base off, not listed", "<< " + kGroups + " /D << /BaseState /OFF /ON [10 0 R] >> >>", "B",
       false},
      {"on and off", "<< " + kGroups + " /D << /ON [10 0 R] /OFF [10 0 R] >> >>", "A", false},
      {"base unchanged", "<< " + kGroups + " /D << /BaseState /Unchanged >> >>", "A", true},
      {"design intent", "<< " + kGroups + " /D << /OFF [12 0 R] >> >>", "C", true},
      {"not among the groups", "<< /OCGs [11 0 R] /D << /OFF [10 0 R] >> >>", "A", true},
      {"auto state turns off",
       "<< " + kGroups +
           " /D << /AS [<< /Event /View /OCGs [10 0 R] /Category [/View] >> << "
           "/Event /View /OCGs [10 0 R] /View << /ViewState /OFF >> >>] >> >>",
       "A", false},
      {"auto state for printing",
       "<< " + kGroups +
           " /D << /AS [<< /Event /Print /OCGs [10 0 R] /View << /ViewState /OFF "
           ">> >>] >> >>",
       "A", true},
      {"viewing configuration replaces the default",
       "<< " + kGroups + " /D << >> /Configs [<< /Intent /View /OFF [10 0 R] >>] >>", "A", false},
      {"design configuration does not",
       "<< " + kGroups + " /D << >> /Configs [<< /Intent /Design /OFF [10 0 R] >>] >>", "A", true},
      {"configuration without intent does not",
       "<< " + kGroups + " /D << >> /Configs [<< /OFF [10 0 R] >>] >>", "A", true},
  };
  for (const Case& c : cases) {
    PageFixture fx = OCPage(c.props);
    EXPECT_EQ(Shown(fx, c.group), c.shown) << c.name;
  }
}

TEST(OptionalContent, MembershipAndExpressions) {
  // A on, B off.
  const std::string props = "<< " + kGroups + " /D << /OFF [11 0 R] >> >>";
  struct Case {
    std::string dict;
    bool shown;
  };
  // The OCGs array [5 /X] holds no dictionary, so there is nothing to judge and the content shows.
  // A single group in place of the array is asked directly, here B, which is off. In the nested
  // Or, B gives false, but the inner And joins A, which is on, with the opposite of B and gives
  // true. The empty VE hides the content although A is visible, because OCGs is then not
  // consulted.
  const Case cases[] = {
      {"/P /AllOff /OCGs [10 0 R 11 0 R]", false},
      {"/P /AllOff /OCGs [11 0 R]", true},
      {"/P /AllOn /OCGs [10 0 R 11 0 R]", false},
      {"/P /AnyOff /OCGs [10 0 R 11 0 R]", true},
      {"/OCGs [10 0 R 11 0 R]", true},
      {"/P /AnyOn /OCGs [11 0 R 11 0 R]", false},
      {"/P /AnyOn /OCGs []", true},
      {"/P /AnyOn /OCGs [5 /X]", true},
      {"/OCGs 11 0 R", false},
      {"/VE [/Not 10 0 R]", false},
      {"/VE [/Not 11 0 R]", true},
      {"/VE [/Not /X]", false},
      {"/VE [/And]", false},
      {"/VE [/Or null 10 0 R]", true},
      {"/VE [/And null 10 0 R]", false},
      {"/VE [/Or 11 0 R [/And 10 0 R [/Not 11 0 R]]]", true},
      {"/VE [/Xor 10 0 R]", false},
      {"/VE [] /OCGs [10 0 R]", false},
  };
  for (const Case& c : cases) {
    PageFixture fx = OCPage(props, {{20, "<< /Type /OCMD " + c.dict + " >>"}});
    EXPECT_EQ(Shown(fx, "E20"), c.shown) << c.dict;
  }
}

TEST(OptionalContent, DeepAndSharedExpressions) {
  // Forty levels of And around a visible group: the levels past 32 count as hidden.
  std::string deep = "10 0 R";
  // The outermost array has depth 0, so the one at depth 33 is refused and its false passes up
  // through every And.
  for (int i = 0; i < 40; i++) deep = "[/And " + deep + "]";
  PageFixture fx = OCPage("", {{20, "<< /Type /OCMD /VE " + deep + " >>"}});
  EXPECT_FALSE(Shown(fx, "E20"));

  // Every level names the next twice: 2^31 paths, each level evaluated once.
  std::vector<std::pair<uint32_t, std::string>> chain = {{20, "<< /Type /OCMD /VE 40 0 R >>"}};
  // Object 40 is evaluated at depth 0 and object 71 at depth 31, within the limit of 32. With the
  // caches this takes 32 expressions and one group, 33 evaluations, far below the budget.
  for (uint32_t k = 0; k < 31; k++) {
    chain.emplace_back(40 + k, fmt::format("[/And {0} 0 R {0} 0 R]", 41 + k));
  }
  chain.emplace_back(71, "[/And 10 0 R 10 0 R]");
  PageFixture shared = OCPage("", chain);
  EXPECT_TRUE(Shown(shared, "E20"));
}

TEST(OptionalContent, WhatHiddenContentKeeps) {
  // In the first run the clip set inside the hidden section stays, the fill and the image there
  // are dropped, and the fill after EMC is kept.
  PageFixture fx = OCPage("<< " + kGroups + " /D << /OFF [10 0 R] >> >>");
  // Clips stay balanced; painting, forms and images under the group are left out.
  EXPECT_EQ(Kinds(fx.Run("/OC /A BDC 0 0 1 1 re W n 0 0 1 1 re f /I Do EMC 0 0 1 1 re f").list),
            "clip fill pop");
  // No marked section is open here: the form and the image are hidden by their own OC entry.
  EXPECT_EQ(Kinds(fx.Run("/F Do /I Do").list), "");
  // A group written inline is not the listed object: the configuration does not reach it.
  EXPECT_EQ(Kinds(fx.Run("/OC << /Type /OCG /Name (A) >> BDC 0 0 1 1 re f EMC").list), "fill");
  // Other tags never hide.
  EXPECT_EQ(Kinds(fx.Run("/Span /A BDC 0 0 1 1 re f EMC").list), "fill");
}

}  // namespace
}  // namespace tavry::pdfrender::interp
