/*
 * Checks the geometry and baselines of prose boxes, the packed forms of runs and decorations, and
 * the SVG they are written as. Prose builds a box from its properties, and RoundTrip sends one
 * through MarshalProse and the board parser, so the SVG tests cover the writer and the reader
 * together. Several tests compare complete strings, so a change in attribute order or number
 * format shows up here even when the drawing stays the same.
 */
#include "canvas/prose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "canvas/element_test_util.h"
#include "canvas/internal/prose_svg.h"
#include "canvas/prose_deco.h"
#include "canvas/svg.h"

namespace tavry::canvas {
namespace {

using testing::HasSubstr;

// The fixed id "p1" and order key "i" show up in the expected SVG below.
Element Prose(Props props) { return MakeElement("p1", "prose", "i", std::move(props)); }

// The prose box as the board reader gets it back from the file.
Element RoundTrip(const Element& e) {
  // MarshalProse writes just the group, so a bare root is put around it to make a board file.
  // Unlike Marshal, this does no docking.
  auto board = Parse("<svg>" + internal::MarshalProse(e) + "</svg>");
  EXPECT_TRUE(board.ok());
  EXPECT_EQ(board->elements.size(), 1u);
  return board->elements.at(0);
}

TEST(ProseTest, Geometry) {
  // Zero and unreadable sizes both fall back to 15.5.
  for (auto [fs, want] : {std::pair{"0", 15.5}, {"abc", 15.5}, {"12", 12.0}}) {
    EXPECT_EQ(ProseFontSize(Prose({{"fs", fs}})), want) << fs;
  }
  EXPECT_EQ(ProseLines(Prose({{"tx", "a\nb"}})), (std::vector<std::string_view>{"a", "b"}));
  // A trailing line feed starts another, empty line.
  EXPECT_EQ(ProseLines(Prose({{"tx", "a\n"}})).size(), 2u);
  EXPECT_TRUE(ProseLines(Prose({})).empty());
  EXPECT_FALSE(ProseExtent(Prose({})).has_value());

  Element box = Prose({{"p", "100,50"}, {"s", "200,80"}, {"tx", "Hi"}});
  // The inset of 6 applies on both sides: 100 + 6, 50 + 6, 200 - 12 and 80 - 12.
  EXPECT_EQ(ProseBox(box), (Frame{106, 56, 188, 68}));
  auto extent = ProseExtent(box);
  ASSERT_TRUE(extent);
  // With the baseline at 71.75, the two values equal 71.75 - 15.5 and 71.75 + 0.3 * 15.5.
  EXPECT_DOUBLE_EQ(extent->first, 56.25);
  EXPECT_DOUBLE_EQ(extent->second, 76.4);
}

TEST(ProseTest, Baselines) {
  Element plain = Prose({{"p", "0,50"}, {"tx", "a\nb"}});
  EXPECT_EQ(ProseBaselines(plain), (std::vector<double>{71.75, 92.75}));
  Element sized = Prose({{"p", "0,50"}, {"tx", "a\nb"}, {"wf", ";10;1:0\n;20;1:0"}});
  // No baseline is packed here, so the positions follow from the line sizes: the step is 27 to a
  // line of size 20, against 21 between the two lines of 15.5 above.
  EXPECT_EQ(ProseBaselines(sized), (std::vector<double>{66.5, 93.5}));
  Element placed = Prose({{"p", "0,50"}, {"tx", "a\nb"}, {"wf", "10;10;1:0\n30;20;1:0"}});
  // Packed baselines count from the content box's top at 56: 56 + 10 and 56 + 30.
  EXPECT_EQ(ProseBaselines(placed), (std::vector<double>{66, 86}));
  Element misfit = Prose({{"p", "0,50"}, {"tx", "abcde"}, {"wf", ";10;4:0"}});
  // The run covers 4 of the 5 characters, so the whole "wf" is ignored and the baseline is that of
  // the default size, not of size 10.
  EXPECT_TRUE(ProseStyledLines(misfit).empty());
  EXPECT_EQ(ProseBaselines(misfit), (std::vector<double>{71.75}));
}

TEST(ProseFmtTest, PackAndParse) {
  auto lines = ParseProseFmt("11.25;15.5;6:0,5::b:ff0000");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const ProseLine& l = (*lines)[0];
  EXPECT_TRUE(l.has_y);
  EXPECT_EQ(l.y, 11.25);
  EXPECT_EQ(l.size, 15.5);
  ASSERT_EQ(l.frags.size(), 2u);
  EXPECT_EQ(l.frags[0].len, 6);
  // The packed x is 0, so has_x is what tells a given start from none.
  EXPECT_TRUE(l.frags[0].has_x);
  EXPECT_TRUE(l.frags[1].bold);
  EXPECT_EQ(l.frags[1].color, "#ff0000");
  EXPECT_EQ(PackProseFmt(*lines), "11.25;15.5;6:0,5::b:ff0000");

  ProseFrag six;
  six.len = 6;
  // The first run of a line is packed with ":0" although has_x is false, while a later run without
  // x is just its length.
  EXPECT_EQ(PackProseFmt({{0, false, 15.5, {six, six}}}), ";15.5;6:0,6");
  auto empty = ParseProseFmt(";15.5;");
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)[0].frags.empty());
  EXPECT_FALSE((*empty)[0].has_y);
  auto flags = ParseProseFmt(";15.5;3::bx:link:12:0.5");
  ASSERT_TRUE(flags);
  EXPECT_TRUE((*flags)[0].frags[0].bold);
  // The field after the flags holds either six hex digits or an ink's name; "link" lands in `ink`.
  EXPECT_EQ((*flags)[0].frags[0].ink, "link");

  // Among the rules broken: baselines must be given for all lines or for none, a run has at most
  // six fields, hex digits are lower-case, a name must be a known ink, and a run's size or spacing
  // may not be spelled out as 0.
  for (const char* bad : {"", "10;15.5;\n;15.5;", ";15.5", ";0;", "a;15.5;", ";15.5;1:0:b::1:1:1",
                          ";15.5;1::b:FF0000", ";15.5;1::b:blue", ";15.5;1::::0", ";15.5;1:::::0",
                          ";15.5;-1", ";15.5;x", ";15.5;1,"}) {
    EXPECT_FALSE(ParseProseFmt(bad).has_value()) << bad;
  }
}

TEST(ProseFmtTest, DrawnRuns) {
  Element e = Prose({{"p", "0,0"},
                     {"tx", "Hello world"},
                     {"wf", ";15.5;6:0:::20,5:40:b:ff0000::1.5"},
                     {"fs", "15.5"}});
  std::vector<DrawnProseRun> runs = DrawnProseRuns(e);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "Hello ");
  EXPECT_TRUE(runs[0].starts_line);
  // The content box starts at 6, so the packed starts 0 and 40 become 6 and 46.
  EXPECT_EQ(runs[0].x, 6);
  // The run's own size 20 wins over the line's 15.5.
  EXPECT_EQ(runs[0].size, 20);
  EXPECT_EQ(runs[1].text, "world");
  EXPECT_FALSE(runs[1].starts_line);
  EXPECT_EQ(runs[1].x, 46);
  EXPECT_EQ(runs[1].size, 0);  // the line's size is the box's default
  EXPECT_EQ(runs[1].track, 1.5);
  EXPECT_FALSE(ProseFmtSaysNothing(e));
  // One run over the whole line, starting at 0 in the default size, adds nothing to the plain
  // text.
  EXPECT_TRUE(ProseFmtSaysNothing(Prose({{"tx", "ab"}, {"wf", ";15.5;2:0"}})));
}

TEST(ProseSvgTest, WritesTheDocumentedForm) {
  Element box = Prose({{"p", "100,50"}, {"s", "200,80"}, {"tx", "Hi"}});
  // Properties the box lacks, such as the link and the anchor, leave no empty attributes behind.
  EXPECT_EQ(internal::MarshalProse(box),
            "<g data-v-id=\"p1\" data-v-kind=\"prose\" data-v-z=\"i\" data-v-tx=\"Hi\"><rect "
            "x=\"100\" y=\"50\" width=\"200\" height=\"80\" fill=\"#ffffff\" data-v-paper=\"1\"/>"
            "<text x=\"106\" y=\"71.75\" font-size=\"15.5\" fill=\"#000000\"><tspan x=\"106\" "
            "y=\"71.75\">Hi</tspan></text></g>");
  Element back = RoundTrip(box);
  // The writer spells out the default font size and text colour, so they come back as properties,
  // and the drawn line comes back as "wrap". The white fill does not, because of its paper mark.
  EXPECT_EQ(back.props, (Props{{"p", "100,50"},
                               {"s", "200,80"},
                               {"tx", "Hi"},
                               {"wrap", "Hi"},
                               {"fs", "15.5"},
                               {"tf", "#000000"}}));
}

TEST(ProseSvgTest, RoundTrips) {
  const struct {
    const char* what;
    Props in;
    Props want_changed;  // what differs after a write and a read; "" removes the key
  } cases[] = {
      {"upper-case paper", {{"fill", "#FFFFFF"}}, {{"fill", ""}}},
      {"coloured", {{"fill", "#ff0000"}, {"o", "0.5"}, {"blend", "multiply"}, {"r", "4"}}, {}},
      {"typed text", {{"tx", "a\n\tb\"c"}, {"wrap", "a"}}, {{"fs", "15.5"}, {"tf", "#000000"}}},
      {"rotated, flipped",
       {{"rot", "30"}, {"fl", "-1,1"}, {"st", "2,1"}},
       {{"fl", ""}, {"st", ""}}},
      {"deleted", {{"link", "Plan"}}, {}},
  };
  for (const auto& c : cases) {
    Element e = Prose({{"p", "100,50"}, {"s", "200,80"}});
    // The cases add to a box with a place and a size. Just "typed text" draws any text, which is
    // why it alone gains "fs" and "tf".
    for (const auto& [k, v] : c.in) e.Set(k, v);
    // The deletion mark is a field of the element and not a property, so the table cannot carry
    // it.
    if (std::string_view(c.what) == "deleted") e.del = 42;
    Element want = e;
    for (const auto& [k, v] : c.want_changed) want.Set(k, v);
    Element got = RoundTrip(e);
    EXPECT_EQ(got.props, want.props) << c.what;
    EXPECT_EQ(got.del, e.del) << c.what;
  }
  // The raw characters would come back as blanks, or end the attribute in the case of the quote.
  EXPECT_THAT(internal::MarshalProse(Prose({{"tx", "a\n\tb\"c"}})),
              HasSubstr("data-v-tx=\"a&#10;&#9;b&quot;c\""));
}

TEST(ProseSvgTest, AnchoredBoxKeepsItsOffsets) {
  std::vector<Element> board = {
      Prose({{"s", "200,80"},
             {"anc", "H"},
             {"tx", "ab"},
             {"wf", "3;15.5;1:2:b,1:9"},
             {"wd", "code,0,2,40,18,3,0\ntick,2,6,5,9,10,1,1.5"}}),
  };
  // Goes through the whole-board writer, which places docked boxes, rather than through RoundTrip.
  auto parsed = Parse(Marshal(board, Doc{}));
  ASSERT_TRUE(parsed.ok());
  const Element& back = parsed->elements.at(0);
  // An anchored box does not keep the place it was drawn at, yet its offsets must come back
  // unchanged, which requires subtracting that place before it is dropped.
  EXPECT_EQ(back.Get("p"), "");
  EXPECT_EQ(back.Get("wf"), "3;15.5;1:2:b,1:9");
  EXPECT_EQ(back.Get("wd"), "code,0,2,40,18,3,0\ntick,2,6,5,9,10,1,1.5");
}

TEST(ProseSvgTest, NotAProseBox) {
  // A text alone is not enough: without a shape for the frame the group is refused.
  EXPECT_FALSE(
      internal::ParseProse({{}, {{SplitXmlName("data-v-kind"), "prose"}}, "<text>x</text>"}));
  EXPECT_FALSE(internal::ParseProse({{}, {{SplitXmlName("data-v-kind"), "rect"}}, "<rect/>"}));
  auto two = internal::ParseProse({{},
                                   {{SplitXmlName("data-v-kind"), "prose"}},
                                   "<rect data-v-deco=\"rule\" x=\"1\"/><rect x=\"7\" "
                                   "width=\"3\"/><rect x=\"9\" width=\"5\"/>"});
  ASSERT_TRUE(two);
  // The marked rect comes first but is skipped as a frame, and the first unmarked one wins over
  // the one at 9.
  EXPECT_EQ(two->Get("p"), "7,0");
  // The frame at 7, 0 puts the content box at 13, 6, so x 1 becomes -12 and the missing y, read as
  // 0, becomes -6.
  EXPECT_EQ(two->Get("wd"), "rule,-12,-6,0,0,0,0");
}

TEST(ProseDecoTest, PackedForm) {
  auto code = ParseProseDecos("code,0,2,40,18,3,0");
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, (std::vector<ProseDeco>{{"code", {0, 2, 40, 18, 3, 0}}}));
  EXPECT_EQ(PackProseDecos(*code), "code,0,2,40,18,3,0");
  // A number short, an unknown kind, a trailing line feed, an unreadable number, and a "tick" with
  // six numbers instead of seven.
  for (const char* bad : {"", "code,0,2,40,18,3", "wave,0,0,1,1,0,0", "code,0,2,40,18,3,0\n",
                          "code,0,2,40,18,3,x", "tick,1,2,3,4,5,6"}) {
    EXPECT_FALSE(ParseProseDecos(bad)) << bad;
  }
}

TEST(ProseDecoTest, DrawnAndWritten) {
  Element e = Prose({{"p", "100,50"},
                     {"s", "200,80"},
                     {"wd", "code,0,2,40,18,3,0\ntick,2,6,5,9,10,1,1.5\nquote,0,0,2,10,0,2"}});
  std::vector<DrawnProseDeco> d = DrawnProseDecos(e);
  ASSERT_EQ(d.size(), 3u);
  // The content box starts at 106, 56, so the offsets 2,6, 5,9 and 10,1 give these points.
  EXPECT_EQ(d[1].Path(), "M108 62L111 65L116 57");
  EXPECT_EQ(d[2].fill_alpha, 0.55);
  EXPECT_EQ(
      internal::MarshalProseDecos(e),
      "<rect data-v-deco=\"code\" x=\"106\" y=\"58\" width=\"40\" height=\"18\" rx=\"3\" "
      "fill=\"#e5eaf2\"/><path data-v-deco=\"tick\" d=\"M108 62L111 65L116 57\" fill=\"none\" "
      "stroke=\"#fafcff\" stroke-width=\"1.5\" stroke-linecap=\"butt\"/><rect "
      "data-v-deco=\"quote\" x=\"106\" y=\"56\" width=\"2\" height=\"10\" fill=\"#346ecd\" "
      "fill-opacity=\"0.55\"/>");
  // The quote's last number changes from 2 to 0: it has no stroke colour, so its stroke width
  // never reaches the file.
  EXPECT_EQ(RoundTrip(e).Get("wd"),
            "code,0,2,40,18,3,0\ntick,2,6,5,9,10,1,1.5\nquote,0,0,2,10,0,0");
  // A check box shows the box's background: white without a fill, and the box's own colour in the
  // case after it.
  EXPECT_THAT(internal::MarshalProseDecos(Prose({{"wd", "check,0,0,1,1,0,1"}})),
              HasSubstr("fill=\"#ffffff\""));
  EXPECT_THAT(
      internal::MarshalProseDecos(Prose({{"wd", "check,0,0,1,1,0,1"}, {"fill", "#ffeecc"}})),
      HasSubstr("fill=\"#ffeecc\" stroke=\"#000000\" stroke-opacity=\"0.16\""));
}

}  // namespace
}  // namespace tavry::canvas
