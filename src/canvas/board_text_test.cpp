/*
 * Checks board detection, title extraction and index text against literal inputs. The first two
 * run tables whose failures print the input text. The index test builds elements by hand for
 * IndexTextOf and uses small files for IndexText, so the parsing path is covered as well.
 */
#include "canvas/board_text.h"

#include <gtest/gtest.h>

#include "canvas/element_test_util.h"

namespace tavry::canvas {
namespace {

// The true cases include opening and closing marks that share characters, as in "<?>". Among the
// false ones are a longer tag name, a prefixed name, an unclosed declaration or comment, and other
// text before the tag.
TEST(IsWhiteboardTest, Table) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {
      {"\xEF\xBB\xBF <?xml version=\"1.0\"?>\n<!-- c --><!DOCTYPE svg>\r\n<svg xmlns=\"x\">", true},
      {"<svg", true},
      {"<svg>", true},
      {"<svg/>", true},
      {"<svg\t", true},
      {"<!-->\n<svg>", true},
      {"<?>\n<svg>", true},
      {"<svgx>", false},
      {"<svg1", false},
      {"<svg:svg>", false},
      {"<html><svg>", false},
      {"<?xml version=\"1.0\"\n<svg>", false},
      {"<!-- open <svg>", false},
      {"", false},
      {"# Note\n<svg>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWhiteboard(c.text), c.want) << c.text;
}

// A prefixed root counts because only the local name is compared. Text of a nested tspan is left
// out while CDATA is kept, giving "AB". A mismatched end tag before the title, or an unknown
// entity in it, gives "".
TEST(ExtractTitleTest, Table) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"<svg><title> \n Plan &amp; Do \n</title></svg>", "Plan & Do"},
      {"<svg><g><title>Deep</title></g></svg>", ""},
      {"<svg><defs><title>D</title></defs><rect/><title>B</title><title>C</title></svg>", "B"},
      {"<html><title>T</title></html>", ""},
      {"<s:svg xmlns:s=\"u\"><title>NS</title></s:svg>", "NS"},
      {"<svg><title>A<tspan>x</tspan><![CDATA[B]]></title></svg>", "AB"},
      {"<svg><rect></g><title>T</title></svg>", ""},
      {"<svg><title>&bad;</title></svg>", ""},
      {"<svg></svg><title>After</title>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractTitle(c.text), c.want) << c.text;
}

// Listed out of order on purpose: z puts c, d, e first, then a before b by id at equal z "i", then
// g. Element c adds nothing because "wrap" is not indexed, f is deleted, and "//share" counts as
// internal.
TEST(IndexTextTest, TitleTextsAndInternalLinks) {
  std::vector<Element> board = {
      MakeElement("b", "rect", "i", {{"tx", "Second"}, {"link", "https://example.com"}}),
      MakeElement("a", "text", "i", {{"tx", "First [[Plan]]"}}),
      MakeElement("c", "rect", "a", {{"wrap", "wrapped only"}}),
      MakeElement("d", "line", "b", {{"tx", "not indexed"}, {"link", "//share"}}),
      MakeElement("e", "image", "c", {{"link", "Notes/Plan"}}),
      MakeElement("f", "text", "0", {{"tx", "gone"}, {"link", "Gone"}}, 7),
      MakeElement("g", "prose", "z", {{"tx", "prose text"}, {"wrap", "prose\ntext"}}),
  };
  Doc doc;
  doc.title = "Board";
  EXPECT_EQ(IndexTextOf(board, doc),
            "Board\n[[//share]]\n[[Notes/Plan]]\nFirst [[Plan]]\nSecond\nprose text\n");
  EXPECT_EQ(IndexTextOf({board[5]}, Doc{}), "");
  EXPECT_EQ(IndexText("<svg><title>T</title><text data-v-id=\"a\" x=\"1\" y=\"2\">hi</text></svg>"),
            "T\nhi\n");
  EXPECT_EQ(IndexText("<svg><text>unclosed</svg>"), "");
}

}  // namespace
}  // namespace tavry::canvas
