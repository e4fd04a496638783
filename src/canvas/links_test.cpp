/*
 * Exercises URL detection, the listing of references and their rewriting on small boards whose
 * spans can be counted by hand.
 */
#include "canvas/links.h"

#include <gtest/gtest.h>

#include "canvas/element_test_util.h"

namespace tavry::canvas {
namespace {

// Rejected rows break different rules, among them a letter first in the scheme, digits in the port
// and two hexadecimal digits after "%".
TEST(IsExternalTest, Table) {
  const struct {
    const char* link;
    bool want;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {" mailto:a@b.c ", true},
      {"tavry://vault/note", true},
      {"Notes/Plan", false},
      {"Plan#Goals", false},
      {"#tag", false},
      {"", false},
      {"//host/x", false},
      {"1abc:x", false},
      {"http://exa mple.com", false},
      {"http://h:port/", false},
      {"a:%zz", false},
      {"a:b\x01", false},
      {"http://[::1]:80/", true},
      {"x+y.z-w:rest", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsExternal(c.link), c.want) << c.link;
}

TEST(LinkRefsTest, ListsPropertyThenTextLinks) {
  std::vector<Element> board = {
      MakeElement("t", "text", "b",
                  {{"tx", "see [[Plan#Goals|the plan]] #next"}, {"link", "Plan"}}),
      MakeElement("w", "rect", "a", {{"link", "https://example.com"}, {"tx", "[[Web]]"}}),
      MakeElement("e", "rect", "c", {{"tx", ""}, {"wrap", ""}}),
      MakeElement("p", "prose", "d", {{"tx", "[[Hidden]]"}}),
  };
  // "w" comes first by its z of "a", and its URL is not listed. In "t" the inner text starts after
  // the six characters of "see [[" and has 19, giving 6 to 25; the tag follows at 28. The empty
  // label and the prose box add nothing.
  std::vector<LinkRef> want = {
      {"w", "Web", true, 2, 5, false},
      {"t", "Plan", false, 0, 0, false},
      {"t", "Plan#Goals|the plan", true, 6, 25, false},
      {"t", "#next", true, 28, 33, true},
  };
  EXPECT_EQ(LinkRefs(board), want);

  wikilink::Link tag = want[3].ToLink();
  EXPECT_TRUE(tag.tag);
  EXPECT_EQ(tag.name, "#next");
  EXPECT_EQ(tag.segments, (std::vector<std::string>{"", "#next"}));
  EXPECT_EQ(want[2].ToLink().fragment, "Goals");
  // This text does not parse between brackets, so ToLink falls back to a link holding just
  // `inner`.
  LinkRef bracket{"x", "a]b"};
  EXPECT_EQ(bracket.ToLink().inner, "a]b");
}

TEST(RewriteOpsForTest, RewritesFromTheBack) {
  std::vector<Element> board = {
      MakeElement(
          "t", "text", "a",
          {{"tx", "see [[Plan#Goals|the plan]] #next"}, {"wrap", "see\n..."}, {"link", "Old"}}),
      MakeElement("u", "text", "b", {{"tx", "short"}}),
  };
  std::vector<LinkRef> refs = LinkRefs(board);
  // Neither extra reference yields an operation: 2 to 99 exceeds the five characters of "short",
  // and "gone" names no element.
  refs.push_back({"u", "x", true, 2, 99, false});
  refs.push_back({"gone", "x", false, 0, 0, false});
  auto rewrite = [](const LinkRef& r) -> std::string {
    if (!r.in_text) return "New";
    return r.tag ? "#done" : "Plan 2";
  };
  std::vector<Op> ops = RewriteOpsFor(board, refs, rewrite);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, "set");
  EXPECT_EQ(ops[0].id, "t");
  EXPECT_EQ(ops[0].props, (Props{{"link", "New"}, {"tx", "see [[Plan 2]] #done"}, {"wrap", ""}}));
}

}  // namespace
}  // namespace tavry::canvas
