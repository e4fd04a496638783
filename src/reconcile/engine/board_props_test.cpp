#include "reconcile/engine/board_props.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

constexpr std::string_view kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<rect/>\n</svg>\n";

std::string Element(std::string_view content) {
  return "\n<metadata data-tavry=\"properties\">" + std::string(content) + "</metadata>";
}

// The svg with `element` put right after the root start tag.
std::string Carrying(std::string_view element) {
  std::string svg(kSvg);
  return svg.insert(svg.find('>') + 1, element);
}

TEST(BoardProps, FrontMatterRoundTripsThroughTheSvg) {
  const struct {
    std::string front_matter, inner;
  } cases[] = {
      {"---\nstatus: draft\n---\n", "status: draft"},
      {"---\nid: 0123456789abcdef0123456789abcdef\nstatus: draft\ntags: [a, b]\n---\n",
       "status: draft\ntags: [a, b]"},
      {"---\nnote: \"a ]]> b\"\n---\n", "note: \"a ]]> b\""},
      {"---\nnote: x </metadata> y ]]></metadata\n---\n", "note: x </metadata> y ]]></metadata"},
      {"---\nnote: ]]]]>>\n---\n", "note: ]]]]>>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front_matter);
    EXPECT_EQ(BoardInner(c.front_matter), c.inner);
    const std::string svg = WithBoardProps(c.front_matter, kSvg);
    // Neither the CDATA closer nor the end tag appears inside the element's sections.
    const size_t end = svg.find("</metadata>");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(svg.substr(end), "</metadata>\n<rect/>\n</svg>\n");
    const BoardFrontMatter back = BoardProps(svg);
    EXPECT_EQ(back.svg, kSvg);
    EXPECT_EQ(BoardInner(back.front_matter), c.inner);
    EXPECT_EQ(WithBoardProps(back.front_matter, back.svg), svg);
  }
}

TEST(BoardProps, NothingToCarryLeavesTheSvgAlone) {
  for (std::string_view fm :
       {"", "---\nid: 0123456789abcdef0123456789abcdef\n---\n", "---\n---\n", "no block here"}) {
    EXPECT_EQ(WithBoardProps(fm, kSvg), kSvg) << fm;
  }
  EXPECT_EQ(WithBoardProps("---\na: 1\n---\n", "<svg/>"), "<svg/>");
  EXPECT_EQ(WithBoardProps("---\na: 1\n---\n", "no root"), "no root");
  EXPECT_EQ(BoardProps(kSvg).svg, kSvg);
  EXPECT_EQ(BoardProps(kSvg).front_matter, "");
}

TEST(BoardProps, ReadsWhatOtherWritersPutThere) {
  const struct {
    std::string element, front_matter;
    bool kept;  // the element stays in the SVG
  } cases[] = {
      // Entities decoded without CDATA.
      {Element("\na: &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\n"), "a: <b> & \"c\" 'd'", false},
      // Two sections joined, what lies between them dropped.
      {Element("<![CDATA[\na: x]]>junk<![CDATA[y\n]]>"), "a: xy", false},
      // Single quotes, blanks around "=", other attributes on both sides, no newline before.
      {"<metadata class=\"m\" data-tavry = 'properties' lang=\"en\"><![CDATA[a: 1]]></metadata>",
       "a: 1", false},
      // An end tag inside a section does not end the element.
      {Element("<![CDATA[\na: p</metadata>q\n]]>"), "a: p</metadata>q", false},
      // Only blank lines: the element goes, no front matter.
      {Element("<![CDATA[\n \n]]>"), "", false},
      // Lines that are no front matter: all of it kept as it was.
      {Element("<![CDATA[\n: : :\n  - x\n]]>"), "", true},
      // No end tag, or a section left open: nothing is taken.
      {"\n<metadata data-tavry=\"properties\"><![CDATA[a: 1]]>", "", true},
      {Element("<![CDATA[a: 1"), "", true},
      // Another metadata element is none of ours.
      {"\n<metadata data-tavry=\"other\">a: 1</metadata>", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const std::string svg = Carrying(c.element);
    const BoardFrontMatter read = BoardProps(svg);
    EXPECT_EQ(BoardInner(read.front_matter), c.front_matter);
    EXPECT_EQ(read.svg, c.kept ? svg : std::string(kSvg));
  }
}

TEST(BoardProps, DropsTheIdItReads) {
  const BoardFrontMatter read =
      BoardProps(Carrying(Element("<![CDATA[\nid: 0123456789abcdef0123456789abcdef\na: 1\n]]>")));
  EXPECT_EQ(BoardInner(read.front_matter), "a: 1");
  EXPECT_EQ(read.front_matter.find("id:"), std::string::npos);
}

}  // namespace
}  // namespace tavry::reconcile
