/*
 * Runs Parse on small SVG texts and compares the fields it fills, runs Marshal on hand-made
 * elements and compares its text, and chains the two. The chained checks ask that a written board
 * reads back with the same properties and that writing it again gives the same bytes. MustParse
 * and One bring a text down to a board or a single element, LineOf cuts one element's line out of
 * a written file, and ExpectFixedPoint does the write, read, write round. The tests share no state
 * and can run in any order.
 */
#include "canvas/svg.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "canvas/element_test_util.h"

namespace tavry::canvas {
namespace {

using testing::HasSubstr;
using testing::Not;

// A failed read is recorded with its error text, but the test goes on with an empty board. A
// caller that indexes into the elements has to check their number first, with an ASSERT, or it
// would reach past the end.
Board MustParse(std::string_view text) {
  auto b = Parse(text);
  EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error().Text());
  return b.ok() ? *std::move(b) : Board{};
}

// The one element of a board file with one shape.
Element One(std::string_view shape) {
  // The root declares the default namespace only, so Parse gathers no prefixes here, and a prefix
  // inside the shape has to carry its own declaration or stay without one.
  Board b = MustParse("<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(shape) + "</svg>");
  // ASSERT needs a function returning void, so this one records the failure and the next line
  // falls back to an empty element instead of reading elements[0] of an empty list.
  EXPECT_EQ(b.elements.size(), 1u);
  return b.elements.empty() ? Element{} : b.elements[0];
}

TEST(ParseTest, RootHeader) {
  Board b = MustParse(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:q=\"urn:q\" data-v=\"1\" width=\"10\" "
      "class=\"c\" data-v-doc=\"document\" data-v-doc=\"second\" data-v-source=\"a.pdf\">"
      "<title></title><title> B </title><title>C</title>"
      "<defs><marker id=\"v-arrow-ff8800\" viewBox=\"0 0 10 10\"><path/></marker>"
      "<linearGradient id=\"g\"/></defs></svg>");
  // Only class is left over. The writer spells xmlns, data-v and width itself, so they are not
  // kept as extras, and xmlns:q goes because neither a kept element nor the definitions use the
  // prefix q.
  EXPECT_EQ(b.doc.extra, (Props{{"class", "c"}}));
  // The first data-v-doc counts. A shape's unknown attributes go the other way: there a later one
  // of the same name replaces the earlier.
  EXPECT_EQ(b.doc.kind, "document");
  EXPECT_EQ(b.doc.source, "a.pdf");
  // An empty title leaves the field empty, so the next one is still taken: "" is passed over, " B
  // " is trimmed to "B", and "C" finds the field filled.
  EXPECT_EQ(b.doc.title, "B");
  EXPECT_EQ(b.doc.defs, "<linearGradient id=\"g\"/>");
  EXPECT_TRUE(b.elements.empty());
  // Until a start tag named svg appears, Parse passes over every token, so a well-formed text with
  // another root gives an empty board and not an error.
  EXPECT_TRUE(MustParse("<html><body/></html>").elements.empty());
  // A marker start that forms only once another marker is cut out is cut too.
  EXPECT_EQ(MustParse("<svg><defs><!-- <mar<marker id=\"v-arrow-1\">z</marker>ker "
                      "id=\"v-arrow-2\"> </marker> --></defs></svg>")
                .doc.defs,
            "<!--  -->");
}

TEST(ParseTest, Shapes) {
  // The unit is dropped from a length: x="10px" gives the 10 in "10,5" below.
  Element r = One("<rect x=\"10px\" y=\"5\" width=\"100\" height=\"50\"/>");
  EXPECT_EQ(r.kind, "rect");
  // An id from its text, so that reading the file again finds the same shape.
  EXPECT_THAT(r.id, testing::MatchesRegex("c[a-z2-7]{8}"));
  // The whole property map is compared. Parse sets a property for many attributes this rect lacks,
  // and an empty value must leave no entry behind.
  EXPECT_EQ(r.props, (Props{{"p", "10,5"}, {"s", "100,50"}}));
  // The id comes from the shape's source text and from how many shapes of that same text came
  // before it. Two separate files with one <rect/> both have rank 0 and agree; the extra space in
  // <rect /> is another source text, so its id differs.
  EXPECT_EQ(One("<rect/>").id, One("<rect/>").id);
  EXPECT_NE(One("<rect/>").id, One("<rect />").id);

  // A circle becomes an ellipse held by its box: centre 50 less radius 10 puts the corner at 40,
  // and twice the radius gives the size 20.
  Element c = One("<circle cx=\"50\" cy=\"50\" r=\"10\"/>");
  EXPECT_EQ(c.kind, "ellipse");
  EXPECT_EQ(c.Get("p"), "40,40");
  EXPECT_EQ(c.Get("s"), "20,20");

  // A line is an arrow as soon as marker-end is not empty, whatever the value points to.
  EXPECT_EQ(One("<line marker-end=\"url(#m)\"/>").kind, "arrow");
  EXPECT_EQ(One("<line/>").kind, "line");
  // Only a paper mark with a value makes the reader skip the rectangle. An empty mark leaves it an
  // ordinary shape, while the "1" in the next check takes it for the writer's background.
  EXPECT_EQ(One("<rect data-v-paper=\"\"/>").kind, "rect");
  EXPECT_TRUE(MustParse("<svg><rect data-v-paper=\"1\"/></svg>").elements.empty());

  // Once the blend mode is read out of the style, the style must not be kept as an unknown
  // attribute too, or it would be held twice. A style with no blend mode in it stays whole as
  // x:style.
  Element blend = One("<rect style=\"mix-blend-mode: multiply;\"/>");
  EXPECT_EQ(blend.Get("blend"), "multiply");
  EXPECT_EQ(blend.Get("x:style"), "");
  EXPECT_EQ(One("<rect style=\"opacity:0.5\"/>").Get("x:style"), "opacity:0.5");

  Element t =
      One("<text x=\"1\" y=\"2\"><tspan y=\"1\">a</tspan><tspan "
          "y=\"2\">b</tspan><tspan>c</tspan></text>");
  // A tspan starts a new line when its y differs from the line before: a sits at 1 and b at 2, so
  // they are split, while c has no y and continues b's line.
  EXPECT_EQ(t.Get("tx"), "a\nbc");
  // A stroke width is read only beside a stroke colour, so the first line loses its width and the
  // second keeps it.
  EXPECT_EQ(One("<line marker-end=\"m\" stroke-width=\"2\"/>").Get("sw"), "");
  EXPECT_EQ(One("<line stroke=\"k\" stroke-width=\"2\"/>").Get("sw"), "2");
  EXPECT_EQ(One("<rect data-v-del=\"12\"/>").del, 12);
  // A deletion time that is no number reads as 0 and does not fail the file.
  EXPECT_EQ(One("<rect data-v-del=\"x\"/>").del, 0);
}

TEST(ParseTest, RawElementsAndMissingKeys) {
  std::string raw = "<p:bar xmlns:p=\"urn:p\" a=\"1\">x</p:bar>";
  Element e = One(raw);
  EXPECT_EQ(e.kind, "raw");
  EXPECT_EQ(e.Get("raw"), "<bar xmlns:p=\"urn:p\" a=\"1\">x</bar>");
  // The id of a kept element is made from its rewritten text, so a second read finds the same one
  // without any id in the file.
  EXPECT_EQ(e.id, One(raw).id);
  // The attributes live inside the kept text alone. Were a also stored as "x:a", there would be
  // two copies to keep in step.
  EXPECT_EQ(e.props.size(), 1u);
  // Attribute names keep their prefixes, so that two of one local name stay apart; the element's
  // own name loses its prefix.
  const struct {
    const char* kept;
    const char* raw;
  } prefixed[] = {
      {"<foo xml:space=\"preserve\">a</foo>", "<foo xml:space=\"preserve\">a</foo>"},
      {"<use xlink:href=\"#a\" href=\"b\"/>", "<use xlink:href=\"#a\" href=\"b\"/>"},
      {"<s:view xmlns:s=\"urn:s\" s:x=\"1\" t:x=\"2\"/>",
       "<view xmlns:s=\"urn:s\" s:x=\"1\" t:x=\"2\"/>"},
  };
  // The prefix t is declared nowhere, yet t:x is read without an error and kept as it stands.
  for (const auto& c : prefixed) EXPECT_EQ(One(c.kept).Get("raw"), c.raw);

  Board b = MustParse("<svg><rect data-v-z=\"b\"/><foo/><bar/><rect data-v-z=\"d\"/><baz/></svg>");
  std::vector<std::string> z;
  for (const Element& el : b.elements) z.push_back(el.z);
  // The two elements between "b" and "d" are keyed one after another: foo gets "c", then bar has
  // to fit between "c" and "d" and takes a second character, "ci". After "d" nothing bounds the
  // key above, so baz gets "p".
  EXPECT_EQ(z, (std::vector<std::string>{"b", "c", "ci", "d", "p"}));

  // Keys Between does not make are made afresh; kept elements between two equal keys keep that
  // key; prose boxes, written last, do not bound the keys of the elements before them.
  b = MustParse(
      "<svg><rect data-v-z=\"^\"/><rect data-v-z=\"a0\"/><rect data-v-z=\"k\"/><foo/>"
      "<rect data-v-z=\"k\"/><bar/><g data-v-kind=\"prose\" data-v-z=\"c\"><rect/></g></svg>");
  z.clear();
  for (const Element& el : b.elements) z.push_back(el.z);
  // "^" and "a0" are cleared, the first for its character and the second for its trailing 0, and
  // the run is keyed below "k": "a", then "f" between "a" and "k". The kept foo sits between two
  // equal keys and takes "k" as well. For bar the prose box's "c" is passed over, so its key has
  // no upper bound and becomes "s".
  EXPECT_EQ(z, (std::vector<std::string>{"a", "f", "k", "k", "k", "s", "c"}));
}

TEST(ParseTest, LongRunsWithoutKeysGetShortOrderedKeys) {
  std::string text = "<svg><rect data-v-z=\"a\"/>";
  // A run this long is over the limit of 256 for keying one after another, so it is halved
  // instead. 20000 elements take 15 levels of halving, and a new key is at most one character
  // longer than the longer of its neighbours, so from "a" and "b" no key passes 16 characters,
  // well under the 24 checked below.
  for (int i = 0; i < 20000; ++i) text += "<rect/>";
  text += "<rect data-v-z=\"b\"/></svg>";
  Board b = MustParse(text);
  ASSERT_EQ(b.elements.size(), 20002u);
  for (size_t i = 1; i < b.elements.size(); ++i) {
    // Strictly less, so two equal keys fail too. ASSERT stops at the first bad pair, which keeps a
    // broken run from printing thousands of messages.
    ASSERT_LT(b.elements[i - 1].z, b.elements[i].z) << i;
    ASSERT_LT(b.elements[i].z.size(), 24u) << i;
  }
}

TEST(ParseTest, KeysMadeForAFileAreBounded) {
  // Every element after a long key would get a copy of it.
  std::string text = "<svg><rect data-v-z=\"" + std::string(1 << 20, 'z') + "\"/>";
  // The budget is 16 bytes for each byte of the file plus 1 MiB, here about 17 MiB. Every key
  // after the long one costs a little over 1 MiB, so about 17 of the 100 elements can be keyed
  // before Between refuses.
  for (int i = 0; i < 100; ++i) text += "<a/>";
  text += "</svg>";
  auto r = Parse(text);
  ASSERT_FALSE(r.ok());
  // The message is matched whole, prefix included: the key maker writes the prefix itself, because
  // Parse hands this error on without wrapping it.
  EXPECT_EQ(r.error().Text(), "canvas: parse svg: order keys too long");
  // A long key followed by a few kept elements still reads.
  text = "<svg><rect data-v-z=\"" + std::string(4096, 'z') + "\"/><a/><b/></svg>";
  // The 1 MiB allowance alone covers the two copies of some 4 KiB needed here, so a long key by
  // itself is no reason to refuse a file.
  EXPECT_TRUE(Parse(text).ok());
}

TEST(ParseTest, Errors) {
  auto between = Parse("<svg><rect/></svg></svg>");
  ASSERT_FALSE(between.ok());
  // The stray end tag is met by Parse's own token loop, which puts its prefix before the reader's
  // message.
  EXPECT_THAT(between.error().Text(), testing::StartsWith("canvas: parse svg: XML syntax error"));
  for (const char* inside : {"<svg><title>&x;</title></svg>", "<svg><defs><a></defs></svg>",
                             "<svg><g data-v-id=\"a\"><rect></g></svg>"}) {
    auto r = Parse(inside);
    ASSERT_FALSE(r.ok()) << inside;
    // Errors met while reading a title, the definitions or the inside of an element are passed on
    // as they are, so these messages start without the prefix that the loop adds.
    EXPECT_THAT(r.error().Text(), testing::StartsWith("XML syntax error")) << inside;
  }
}

TEST(MarshalTest, EmptyBoard) {
  Doc doc;
  doc.title = "T";
  std::vector<Element> deleted = {
      MakeElement("a", "rect", "i", {{"p", "5000,5000"}, {"s", "1,1"}})};
  // Marks the only element deleted. It must neither be written nor stretch the view box to
  // 5000,5000, so the file shows the box of an empty board, 800 by 600 centred on the origin.
  deleted[0].del = 7;
  EXPECT_EQ(Marshal(deleted, doc),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-400 -300 800 600\" width=\"800\" "
            "height=\"600\" data-v=\"1\">\n<title>T</title>\n<rect data-v-paper=\"1\" x=\"-400\" "
            "y=\"-300\" width=\"800\" height=\"600\" fill=\"#ffffff\"/>\n</svg>\n");
}

// The line of the file that holds the element's tags.
std::string LineOf(const Element& e) {
  // A board of one element is written, so the line after the white paper rectangle is that
  // element's. Its text holds no line break, since a label with several lines is written as
  // tspans.
  std::string file = Marshal({e}, Doc{});
  size_t paper = file.find("fill=\"#ffffff\"/>\n");
  // 17 is the length of the searched text with its newline, so this is the first character of the
  // next line. Change both together.
  size_t start = paper + 17;
  return file.substr(start, file.find('\n', start) - start);
}

// Pins the exact text, attribute order included. In the flipped rect the centre 50 25 is half of
// 100 by 50. The highlight "10,20,30,5" runs from x 10 to 10 + 30 = 40 and ends at y 20 + 5 = 25.
// The ellipse with x 0.01 and width 2.09 has radius 1.045 and centre 0.01 + 1.045 = 1.055; its
// height of -3 gives radius 1.5 and centre -1.5.
TEST(MarshalTest, ElementForms) {
  // Some properties are given on purpose so that their absence shows: the labelled rect loses pg
  // and x:k, which the reader does not take from such a group, and the image loses its stroke and
  // the signs of its size.
  const struct {
    Element e;
    const char* want;
  } cases[] = {
      {MakeElement("a", "rect", "i", {{"p", "0,0"}, {"s", "100,50"}}),
       "<rect data-v-id=\"a\" data-v-kind=\"rect\" data-v-z=\"i\" x=\"0\" y=\"0\" width=\"100\" "
       "height=\"50\" fill=\"none\"/>"},
      {MakeElement("a", "rect", "i",
                   {{"p", "0,0"}, {"s", "100,50"}, {"rot", "90"}, {"fl", "-1,1"}}),
       "<rect data-v-id=\"a\" data-v-kind=\"rect\" data-v-z=\"i\" x=\"0\" y=\"0\" width=\"100\" "
       "height=\"50\" fill=\"none\" data-v-flip=\"-1,1\" transform=\"rotate(90 50 25) translate(50 "
       "25) scale(-1 1) translate(-50 -25)\"/>"},
      {MakeElement("t", "text", "i",
                   {{"p", "1,2"}, {"tx", "a\"&<'\tb"}, {"x:b", "2"}, {"x:a", "1"}}),
       "<text data-v-id=\"t\" data-v-kind=\"text\" data-v-z=\"i\" x=\"1\" y=\"2\" "
       "fill=\"#000000\" a=\"1\" b=\"2\">a&#34;&amp;&lt;&#39;&#x9;b</text>"},
      {MakeElement("t", "text", "i", {{"p", "1,2"}, {"tx", "a\nb"}, {"fs", "10"}}),
       "<text data-v-id=\"t\" data-v-kind=\"text\" data-v-z=\"i\" x=\"1\" y=\"2\" font-size=\"10\" "
       "fill=\"#000000\"><tspan x=\"1\" y=\"2\">a</tspan><tspan x=\"1\" y=\"16\">b</tspan></text>"},
      {MakeElement("l", "rect", "i",
                   {{"p", "0,0"},
                    {"s", "100,60"},
                    {"tx", "Hi"},
                    {"lock", "1"},
                    {"st", "2,1"},
                    {"pg", "3"},
                    {"x:k", "v"}}),
       "<g data-v-id=\"l\" data-v-kind=\"rect\" data-v-z=\"i\" data-v-locked=\"1\" "
       "data-v-stretch=\"2,1\" transform=\"translate(0 0) scale(2 1) translate(0 0)\"><rect "
       "x=\"0\" "
       "y=\"0\" width=\"100\" height=\"60\" fill=\"none\"/><text x=\"50\" y=\"35.5\" "
       "font-size=\"16\" "
       "fill=\"#000000\" text-anchor=\"middle\"><tspan x=\"50\" y=\"35.5\">Hi</tspan></text></g>"},
      {MakeElement("i", "image", "i",
                   {{"p", "0,0"}, {"s", "-10,-20"}, {"src", "a\"b"}, {"stroke", "red"}}),
       "<image data-v-id=\"i\" data-v-kind=\"image\" data-v-z=\"i\" x=\"0\" y=\"0\" width=\"10\" "
       "height=\"20\" href=\"a&#34;b\" preserveAspectRatio=\"none\"/>"},
      {MakeElement("p", "page", "i",
                   {{"p", "0,0"}, {"s", "600,800"}, {"tiles", "a@400 b@400"}, {"pg", "1"}}),
       "<g data-v-id=\"p\" data-v-kind=\"page\" data-v-z=\"i\" data-v-page=\"1\"><image x=\"0\" "
       "y=\"0\" width=\"600\" height=\"400\" href=\"a\" preserveAspectRatio=\"none\"/><image "
       "x=\"0\" "
       "y=\"400\" width=\"600\" height=\"400\" href=\"b\" preserveAspectRatio=\"none\"/></g>"},
      {MakeElement("h", "highlight", "i", {{"q", "10,20,30,5"}, {"mk", "ul"}, {"anc", "p"}}),
       "<path data-v-id=\"h\" data-v-kind=\"highlight\" data-v-z=\"i\" data-v-anchor=\"p\" "
       "data-v-mark=\"ul\" data-v-quads=\"10,20,30,5\" d=\"M10 24.6H40V25H10Z\" fill=\"none\"/>"},
      {MakeElement("a", "arrow", "i", {{"p2", "100,0"}, {"stroke", "#FF8800"}, {"sw", "2"}}),
       "<line data-v-id=\"a\" data-v-kind=\"arrow\" data-v-z=\"i\" x1=\"0\" y1=\"0\" x2=\"100\" "
       "y2=\"0\" fill=\"none\" stroke=\"#FF8800\" stroke-width=\"2\" stroke-linecap=\"butt\" "
       "stroke-linejoin=\"round\" marker-end=\"url(#v-arrow-ff8800)\"/>"},
      {MakeElement("r", "raw", "", {{"raw", "<foo a=\"1\"/>"}}), "<foo a=\"1\"/>"},
      // Half of a size in hundredths takes thousandths.
      {MakeElement("e", "ellipse", "i", {{"p", "0.01,0"}, {"s", "2.09,-3"}}),
       "<ellipse data-v-id=\"e\" data-v-kind=\"ellipse\" data-v-z=\"i\" cx=\"1.055\" "
       "cy=\"-1.5\" rx=\"1.045\" ry=\"1.5\" fill=\"none\"/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(LineOf(c.e), c.want) << c.e.id << " " << c.e.kind;
}

TEST(MarshalTest, DefsAndMarkers) {
  std::vector<Element> arrows = {
      MakeElement("a", "arrow", "i", {{"p2", "1,1"}, {"stroke", "#ff8800"}}),
      MakeElement("b", "arrow", "j", {{"p2", "1,1"}, {"stroke", "#FF8800"}}),
      MakeElement("c", "arrow", "k", {{"p2", "1,1"}, {"stroke", "#ff8800"}}),
      MakeElement("d", "arrow", "l", {{"p2", "1,1"}}),
  };
  // Arrows a, b and c share one marker whose id is the colour in lower case. Its fill reads
  // "#FF8800" although the first arrow says "#ff8800", so the spelling is not simply that of the
  // first arrow.
  std::string file = Marshal(arrows, Doc{});
  EXPECT_THAT(file,
              HasSubstr("<defs><marker id=\"v-arrow-ff8800\" viewBox=\"0 0 10 10\" refX=\"8\" "
                        "refY=\"5\" markerWidth=\"6\" markerHeight=\"6\" "
                        "orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" "
                        "fill=\"#FF8800\"/></marker></defs>\n"));
  // Two colours that differ only in case share one marker: an id names one element.
  size_t first = file.find("<marker");
  EXPECT_EQ(file.find("<marker", first + 1), std::string::npos);
  // The arrow without a stroke needs no marker, and with nothing to define the defs element is
  // left out altogether.
  EXPECT_THAT(Marshal({arrows[3]}, Doc{}), Not(HasSubstr("<defs>")));

  Doc doc;
  doc.defs = "<linearGradient id=\"g\"/>";
  // The reader cuts the writer's markers out again. Without that, they would join the board's own
  // definitions and be written a second time at the next save.
  Board back = MustParse(Marshal(arrows, doc));
  EXPECT_EQ(back.doc.defs, doc.defs);
}

TEST(MarshalTest, NeverWritesWhatCannotBeRead) {
  Doc doc;
  // Names the writer spells out itself would be written twice; prefixed ones read back without
  // their prefix.
  doc.extra = {{"bad name", "x"}, {"ok", "v\x01\xff"}, {"viewBox", "0 0 1 1"}, {"data-v-doc", "d"},
               {"xmlns", "u"},    {"a:b", "1"},        {"xmlns:q", "u"}};
  // Unbalanced definitions would break the whole file, so they are left out as a whole, as the
  // empty defs further down show.
  doc.defs = "<unclosed>";
  doc.title = "a\x02";
  std::vector<Element> els = {
      MakeElement("r", "raw", "a", {{"raw", "</svg><svg>"}}),
      MakeElement("t", "rect", "b", {{"x:no\"pe", "1"}, {"x:fine", "1"}, {"link", "\xc3"}}),
  };
  // The raw text would close the root and open another, so that element is not written at all. The
  // rect stays and loses only the property whose name cannot be an attribute.
  std::string file = Marshal(els, doc);
  auto back = Parse(file);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // The control character and the byte that is not UTF-8 are each replaced by U+FFFD, so the value
  // survives in a readable form instead of being dropped.
  EXPECT_EQ(back->doc.extra, (Props{{"ok", "v\uFFFD\uFFFD"}}));
  // The kind is written from doc.kind, which is empty here; the data-v-doc among the extras must
  // not slip in as if it were the kind.
  EXPECT_EQ(back->doc.kind, "");
  for (std::string_view attr : {"viewBox=", "xmlns="}) {  // the writer's own, once
    size_t at = file.find(attr);
    ASSERT_NE(at, std::string::npos) << attr;
    EXPECT_EQ(file.find(attr, at + 1), std::string::npos) << file;
  }
  EXPECT_EQ(file.find("a:b="), std::string::npos) << file;
  EXPECT_EQ(file.find("xmlns:q="), std::string::npos) << file;
  EXPECT_EQ(back->doc.defs, "");
  EXPECT_EQ(back->doc.title, "a\uFFFD");
  // Only the rect comes back, since the raw element was never written.
  ASSERT_EQ(back->elements.size(), 1u);
  EXPECT_EQ(back->elements[0].Get("x:fine"), "1");
  EXPECT_EQ(back->elements[0].Get("link"), "\uFFFD");
}

TEST(MarshalTest, WriteReadKeepsTheBoard) {
  std::vector<Element> board = {
      MakeElement("a", "rect", "a",
                  {{"p", "1,2"},
                   {"s", "3,4"},
                   {"r", "2"},
                   {"fill", "#fff"},
                   {"stroke", "red"},
                   {"sw", "2"},
                   {"o", "0.5"},
                   {"blend", "multiply"},
                   {"rot", "10"},
                   {"fl", "-1,1"},
                   {"st", "2,3"},
                   {"link", "Plan"},
                   {"lock", "1"},
                   {"x:class", "k"}}),
      MakeElement("b", "ellipse", "b",
                  {{"p", "1,2"},
                   {"s", "30,40"},
                   {"tx", "A\nB"},
                   {"wrap", "A\nB"},
                   {"fs", "12"},
                   {"tf", "#123456"},
                   {"lock", "1"}}),
      MakeElement("c", "text", "c", {{"p", "5,6"}, {"tx", "one & <two>"}, {"fill", "#000000"}}),
      MakeElement("d", "line", "d",
                  {{"p", "0,0"}, {"p2", "5,5"}, {"stroke", "blue"}, {"from", "a"}, {"to", "b"}}),
      MakeElement("e", "pen", "e", {{"d", "M0 0L5 5"}, {"stroke", "black"}, {"fill", "red"}}),
      MakeElement("f", "image", "f", {{"p", "0,0"}, {"s", "10,10"}, {"src", "img.png"}}),
      MakeElement("g", "page", "1",
                  {{"p", "0,0"},
                   {"s", "600,800"},
                   {"tiles", "t@800"},
                   {"pg", "1"},
                   {"ix", "ix1"},
                   {"lock", "1"},
                   {"rung", "2"},
                   {"ocr", "tess"}}),
      MakeElement("h", "highlight", "h",
                  {{"q", "1,2,3,4"},
                   {"span", "3,10"},
                   {"mk", "st"},
                   {"anc", "g"},
                   {"p", "0,0"},
                   {"s", "0,0"}}),
      MakeElement("rbarb", "raw", "i", {{"raw", "<foo a=\"1\"/>"}}),
  };
  // A raw element's id is not written; the reader makes it again from the text. The board has to
  // hold that same id for the comparison below to match.
  board[8].id = RawID("<foo a=\"1\"/>");
  Doc doc;
  doc.title = "Title";
  doc.kind = "document";
  doc.source = "x.pdf";
  doc.extra = {{"class", "k"}};
  Board back = MustParse(Marshal(board, doc));
  EXPECT_EQ(back.doc, doc);
  // The page's key "1" sorts before the others though it stands seventh in the vector. Both sides
  // go through Live so that one index names the same element in each.
  std::vector<Element> want = Live(board);
  std::vector<Element> got = Live(back.elements);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // A raw element is written without its key, so the reader gives it a new one from its
    // neighbours, and z is left out of the comparison.
    if (want[i].kind == "raw") {
      EXPECT_EQ(got[i].props, want[i].props);
      EXPECT_EQ(got[i].id, want[i].id);
      continue;
    }
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].z, want[i].z);
    EXPECT_EQ(got[i].props, want[i].props) << want[i].id;
  }
}

// Sizes and positions that round at each digit come back as they were written, for every kind
// of shape; an ellipse, written by its radii, once grew at every save.
TEST(MarshalTest, GeometryComesBackToTheDigit) {
  const char* numbers[] = {"0.01", "0.05", "0.1",   "0.99",    "1.01", "2.09",
                           "2.1",  "3",    "12.35", "1234.57", "99.99"};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    // Pairs each number with the one five places on, wrapping round: 0.01 goes with 2.09. With 11
    // numbers none meets itself, and each serves once as width and once as height.
    std::string a = numbers[i], b = numbers[(i + 5) % std::size(numbers)];
    // The y is negative so that rounding is tried on both sides of zero.
    std::string p = a + ",-" + b, s = a + "," + b;
    SCOPED_TRACE(s);
    std::vector<Element> board = {
        MakeElement("a", "rect", "a", {{"p", p}, {"s", s}, {"r", a}}),
        MakeElement("b", "ellipse", "b", {{"p", p}, {"s", s}}),
        MakeElement("c", "rect", "c",
                    {{"p", p}, {"s", s}, {"tx", "A"}, {"fs", "16"}, {"tf", "#000000"}}),
        MakeElement("d", "ellipse", "d",
                    {{"p", p}, {"s", s}, {"tx", "A"}, {"fs", a}, {"tf", "#000000"}}),
        MakeElement("e", "text", "e",
                    {{"p", p}, {"s", s}, {"tx", "A"}, {"fs", b}, {"fill", "#000000"}}),
        MakeElement("f", "image", "f", {{"p", p}, {"s", s}, {"src", "i.png"}}),
        MakeElement("g", "page", "g", {{"p", p}, {"s", s}, {"tiles", "t@" + b}}),
        MakeElement("h", "arrow", "h", {{"p", p}, {"p2", s}, {"stroke", "red"}, {"sw", a}}),
        MakeElement(
            "i", "prose", "i",
            {{"p", p}, {"s", s}, {"tx", "A"}, {"wrap", "A"}, {"fs", "15.5"}, {"tf", "#000000"}}),
    };
    std::string file = Marshal(board, Doc{});
    Board back = MustParse(file);
    ASSERT_EQ(back.elements.size(), board.size());
    // The keys run from a to i in the vector's order and the prose box, which is written last
    // anyway, is last here too, so index k is the same shape on both sides.
    for (size_t k = 0; k < board.size(); ++k) {
      EXPECT_EQ(back.elements[k].props, board[k].props) << board[k].kind << "\n" << file;
    }
    // Equal properties are not enough: the text must come out the same as well, so that opening
    // and saving a board leaves its file as it was.
    EXPECT_EQ(Marshal(back.elements, back.doc), file);
  }
  // An ellipse from another program is written so that it reads back as read.
  Board b = MustParse(
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><ellipse cx=\"0\" cy=\"0\" rx=\"1.0427\" "
      "ry=\"1\"/></svg>");
  ASSERT_EQ(b.elements.size(), 1u);
  // The width is 2 × 1.0427 = 2.0854, rounded to 2.09. Its half, 1.045, needs the third decimal;
  // cut to hundredths it would give another width on the next read.
  EXPECT_EQ(b.elements[0].Get("s"), "2.09,2");
  Board again = MustParse(Marshal(b.elements, b.doc));
  ASSERT_EQ(again.elements.size(), 1u);
  EXPECT_EQ(again.elements[0].props, b.elements[0].props);
  // A file written before, radii at hundredths, is written again as it was.
  std::string before =
      "<ellipse data-v-id=\"e\" data-v-kind=\"ellipse\" data-v-z=\"i\" cx=\"1.06\" cy=\"-1\" "
      "rx=\"1.05\" ry=\"1\" fill=\"none\"/>";
  Board old = MustParse("<svg>" + before + "</svg>");
  // Radius 1.05 reads as width 2.1 with the left edge at 1.06 - 1.05 = 0.01, and halving that
  // again gives 1.05 and 1.06, so no digit is added to the old line.
  EXPECT_THAT(Marshal(old.elements, old.doc), HasSubstr("\n" + before + "\n"));
}

TEST(MarshalTest, PageWithoutTilesStaysAPage) {
  std::vector<Element> board = {
      MakeElement("P", "page", "a",
                  {{"p", "0,0"}, {"s", "600,800"}, {"pg", "1"}, {"tiles", "@800"}}),
      MakeElement("H", "highlight", "b", {{"anc", "P"}, {"q", "100,200,80,10"}}),
      MakeElement("B", "prose", "c", {{"s", "200,50"}, {"anc", "H"}}),
  };
  std::string s1 = Marshal(board, Doc{});
  // The only tile has no source, so there is no image to write and the page takes the form of a
  // rect. Its data-v-kind then wins over the tag when it is read back.
  EXPECT_THAT(s1, HasSubstr("<rect data-v-id=\"P\" data-v-kind=\"page\""));
  // The prose box has no position of its own. It hangs on the highlight, which hangs on the page,
  // and lands 24 to the right of the 600 wide page, level with the highlight's top at 200.
  EXPECT_THAT(s1, HasSubstr("x=\"624\" y=\"200\""));
  Board back = MustParse(s1);
  ASSERT_EQ(back.elements.size(), 3u);
  EXPECT_EQ(back.elements[0].id, "P");
  EXPECT_EQ(back.elements[0].kind, "page");
  EXPECT_EQ(Marshal(back.elements, back.doc), s1);
}

TEST(MarshalTest, OutputIndependentOfInputOrder) {
  std::vector<Element> board;
  // Twenty elements share the five keys "a" to "e", so keys alone cannot settle the order, and a
  // writer that leaned on the input order for ties would fail after a shuffle.
  for (int i = 0; i < 20; ++i) {
    board.push_back(MakeElement(fmt::format("e{}", i), i % 3 == 0 ? "prose" : "rect",
                                std::string(1, static_cast<char>('a' + i % 5)),
                                {{"p", std::to_string(i) + ",1"}, {"s", "10,10"}, {"tx", "t"}}));
  }
  std::string first = Marshal(board, Doc{});
  // The seed is fixed, so a failing order comes back on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(board.begin(), board.end(), rng);
    EXPECT_EQ(Marshal(board, Doc{}), first);
  }
  // Prose boxes come after every other element, whatever their keys.
  EXPECT_LT(first.rfind("data-v-kind=\"rect\""), first.find("data-v-kind=\"prose\""));
  // The same file read with its attributes in another order writes the same again.
  std::string swapped =
      "<svg><rect height=\"10\" y=\"1\" width=\"10\" x=\"0\" data-v-z=\"a\" "
      "data-v-kind=\"rect\" data-v-id=\"e0\" fill=\"none\"/></svg>";
  std::string plain =
      "<svg><rect data-v-id=\"e0\" data-v-kind=\"rect\" data-v-z=\"a\" x=\"0\" "
      "y=\"1\" width=\"10\" height=\"10\" fill=\"none\"/></svg>";
  EXPECT_EQ(Marshal(MustParse(swapped).elements, Doc{}), Marshal(MustParse(plain).elements, Doc{}));
}

// Marshal(Parse(x)) is a fixed point of Marshal(Parse(.)).
void ExpectFixedPoint(std::string_view x) {
  auto b1 = Parse(x);
  // An input that Parse refuses ends the check without a failure, so a new input has to be
  // readable to test anything.
  if (!b1.ok()) return;
  std::string s1 = Marshal(b1->elements, b1->doc);
  auto b2 = Parse(s1);
  // Text made by the writer must always read, so here a failure counts.
  ASSERT_TRUE(b2.ok()) << b2.error().Text() << "\n" << s1;
  // The first write may differ from x, since the reader drops and rewrites things; only the second
  // write has to repeat the first.
  EXPECT_EQ(Marshal(b2->elements, b2->doc), s1) << x;
}

TEST(MarshalTest, FixedPoint) {
  // Gathers odd shapes in few files: a page group whose image has no height, which ParsePage turns
  // down, a group with a label but no shape, which is kept as raw, and a key "~" that is cleared
  // and made again.
  const char* inputs[] = {
      "<svg viewBox=\"0 0 1 1\" xml:lang=\"en\"><g><circle r=\"1\" class=\"a\"/></g>"
      "<text x=\"1\" y=\"2\" font-size=\"20\" data-v-box=\"100,50\">a<tspan y=\"3\">b</tspan>"
      "<tspan y=\"4\">c</tspan><tspan y=\"5\">d</tspan></text>"
      "<g data-v-kind=\"page\"><image height=\"0\"/></g><g data-v-id=\"q\"><text>only</text></g>"
      "<line x1=\"1\" y1=\"1\" x2=\"1\" y2=\"1\" marker-end=\"url(#a)\" stroke=\"#ABC\"/>"
      "<rect data-v-z=\"~\"/><x:weird xmlns:x=\"u\" x:a=\"1\" b:a=\"2\">  </x:weird>"
      "<path d=\"M0 0\" data-v-kind=\"highlight\" data-v-quads=\"1,1,1,1\"/></svg>",
      "<svg><g data-v-id=\"p\" data-v-kind=\"prose\" data-v-tx=\"Hi&#10;there\" "
      "transform=\"rotate(5 1 1) scale(2)\"><rect x=\"100\" y=\"50\" width=\"200\" height=\"80\" "
      "fill=\"#FFFFFF\" stroke=\"red\"/><rect data-v-deco=\"code\" x=\"106\" y=\"58\" width=\"40\" "
      "height=\"18\" rx=\"3\"/><path data-v-deco=\"tick\" d=\"M108 62L111 65L116 57\" "
      "stroke-width=\"1.5\"/><text x=\"106\" y=\"71.75\" font-size=\"15.5\"><tspan x=\"106\" "
      "y=\"71.75\" font-weight=\"bold\" fill=\"#ff0000\">Hi</tspan><tspan data-v-ink=\"link\">"
      "!</tspan><tspan x=\"106\" y=\"92.75\" font-size=\"12\">there</tspan></text></g></svg>",
  };
  for (const char* x : inputs) ExpectFixedPoint(x);
  // Properties the file form cannot carry are not read either.
  const char* uncarried[] = {
      "<image width=\"-10\" height=\"-5\" transform=\"rotate(10)\"/>",
      ("<rect data-v-kind=\"highlight\" x=\"5\" width=\"3\" data-v-quads=\"1,1,2,2\" "
       "transform=\"rotate(10)\"/>"),
      "<text data-v-box=\"0,20\" transform=\"rotate(10)\">a</text>",
      "<rect data-v-kind=\"page\" href=\"t\" height=\"5\" data-v-flip=\"-1,1\"/>",
      "<g data-v-kind=\"page\" data-v-flip=\"-1,1\"><rect height=\"0\"/></g>",
      "<rect data-v-kind=\"prose\" data-v-stretch=\"2,2\" width=\"5\" height=\"5\"/>",
      "<ellipse cx=\"5\" rx=\"-4\" ry=\"2\" data-v-stretch=\"2,1\"/>",
      "<line x2=\"10\" marker-end=\"m\" stroke-width=\"9\"/>",
  };
  for (const char* shape : uncarried) {
    ExpectFixedPoint("<svg><rect x=\"-50\" y=\"-50\" width=\"1\" height=\"1\"/>" +
                     std::string(shape) + "</svg>");
  }
}

// The root's namespace declarations stay while the written file uses their prefixes, in kept
// XML, definitions or kept attributes, and go with the last use.
TEST(MarshalTest, NamespaceDeclarationsStayWithTheirUses) {
  const std::string root =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"urn:l\" xmlns:ink=\"urn:i\" "
      "xmlns:rdf=\"urn:r\" xmlns:none=\"urn:n\" "
      "xmlns:xml=\"http://www.w3.org/XML/1998/namespace\">";
  const struct {
    const char* body;
    const char* declared;  // on the root written, between the default namespace and viewBox
  } cases[] = {
      {"<g><use xlink:href=\"#a\"/></g>", " xmlns:xlink=\"urn:l\""},
      {"<ink:namedview ink:zoom=\"1\"/>", " xmlns:ink=\"urn:i\""},
      {"<metadata><rdf:RDF><none/></rdf:RDF></metadata>", " xmlns:rdf=\"urn:r\""},
      {"<defs><linearGradient id=\"h\" xlink:href=\"#g\"/></defs>", " xmlns:xlink=\"urn:l\""},
      {"<g><a xlink:href=\"#b\" ink:x=\"1\"/><rdf:li/></g>",
       " xmlns:ink=\"urn:i\" xmlns:rdf=\"urn:r\" xmlns:xlink=\"urn:l\""},
      // Attributes of shapes the board understands are kept by local name; "xml" is always bound.
      {"<rect ink:label=\"x\"/><g xml:space=\"preserve\"><x/></g>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Board b = MustParse(root + c.body + "</svg>");
    std::string file = Marshal(b.elements, b.doc);
    // Declarations come out sorted by name and not as the root had them: the root lists xlink
    // first, yet the case using three gives ink, rdf, xlink.
    EXPECT_EQ(file.substr(0, file.find(" viewBox=")),
              std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"") + c.declared);
    ExpectFixedPoint(file);
  }

  // A declaration goes once nothing written uses it, and comes with a kept attribute's prefix.
  Doc doc;
  // This header is built by hand and has not passed through Parse, so it is the writer that must
  // drop the unused declarations.
  doc.extra = {{"xmlns:xlink", "urn:l"}, {"xmlns:ink", "urn:i"}, {"xmlns:rdf", "urn:r"}};
  doc.defs = "<rdf:a><b>";  // not written
  // The first element's final 5 is its deletion time. It holds the only use of xlink, so that
  // declaration has to go along with it.
  std::vector<Element> board = {
      MakeElement("r", "raw", "a", {{"raw", "<g><use xlink:href=\"#a\"/></g>"}}, 5),
      MakeElement("t", "rect", "b", {{"x:ink:label", "L"}}),
      MakeElement("u", "raw", "c", {{"raw", "<rdf:a>"}}),  // not written
  };
  std::string file = Marshal(board, doc);
  EXPECT_THAT(file, Not(HasSubstr("xmlns:xlink")));
  EXPECT_THAT(file, Not(HasSubstr("rdf")));
  EXPECT_THAT(file, HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:ink=\"urn:i\" "));
  EXPECT_THAT(file, HasSubstr(" ink:label=\"L\"/>"));
}

TEST(ParseTest, HostileFilesGiveErrorsOrBoundedResults) {
  std::string laughs =
      "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><svg><title>&c;</title></svg>";
  // Expanded, a is 10 characters, b is 100 and c is 1000; further levels would multiply by ten
  // again. The file is refused.
  EXPECT_FALSE(Parse(laughs).ok());
  std::string deep = "<svg>";
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  // None of the 100000 groups is closed, so this cannot read. It must end in an error and not use
  // up the stack.
  EXPECT_FALSE(Parse(deep).ok());
  std::string inner_deep = "<svg><g>";
  for (int i = 0; i < 9000; ++i) inner_deep += "<g>";
  for (int i = 0; i < 9000; ++i) inner_deep += "</g>";
  inner_deep += "</g></svg>";
  auto kept = Parse(inner_deep);
  ASSERT_TRUE(kept.ok());
  // Nesting alone is no error: the 9000 closed groups are kept as the text of the one outer group.
  EXPECT_EQ(kept->elements.size(), 1u);
  std::string many = "<svg><rect";
  for (int i = 0; i < 200000; ++i) many += " a" + std::to_string(i) + "=\"1\"";
  many += " a0=\"2\"/></svg>";
  auto wide = Parse(many);
  ASSERT_TRUE(wide.ok());
  // The repeated a0 adds no property of its own; it replaces the first value, as the next check
  // shows.
  EXPECT_EQ(wide->elements.at(0).props.size(), 200002u);  // p, s and every attribute once
  EXPECT_EQ(wide->elements.at(0).Get("x:a0"), "2");
  // An id of 100 MiB is taken as it is; the budget for keys does not count it. The text and the id
  // together hold over 200 MiB while this runs.
  std::string huge = "<svg><rect data-v-id=\"" + std::string(100 << 20, 'x') + "\"/></svg>";
  auto big = Parse(huge);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->elements.at(0).id.size(), size_t{100} << 20);
}

}  // namespace
}  // namespace tavry::canvas
