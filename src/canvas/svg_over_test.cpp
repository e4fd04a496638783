#include "canvas/svg_over.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "canvas/element_test_util.h"
#include "canvas/svg.h"

namespace tavry::canvas {
namespace {

// A drawing as another editor saves it: a prolog, a comment, definitions, attributes the board
// model does not use, a group it keeps as XML, and two shapes alike in every byte.
constexpr std::string_view kForeign = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!-- drawn elsewhere -->
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300" version="1.1">
  <defs>
    <linearGradient id="g1"><stop offset="0" stop-color="#f00"/></linearGradient>
  </defs>
  <rect id="box1" x="10" y="10" width="80" height="40" fill="url(#g1)" stroke="#000"/>
  <circle cx="200" cy="150" r="30" fill="#3366cc" />
  <g id="layer1" transform="translate(5,5)"><path d="M0 0 L10 10"/></g>
  <rect x="300" y="200" width="20" height="20"/>
  <rect x="300" y="200" width="20" height="20"/>
</svg>
)svg";

Element* Find(Board& board, std::string_view tag_start) {
  for (size_t i = 0; i < board.elements.size(); ++i) {
    const SourceSpan s = board.spans[i];
    if (kForeign.substr(s.begin, s.end - s.begin).starts_with(tag_start)) {
      return &board.elements[i];
    }
  }
  return nullptr;
}

std::string Replaced(std::string_view from, std::string_view to) {
  std::string out(kForeign);
  const size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// The written line of the element with this id, as the new file must hold it.
std::string LineOf(const std::string& written, const std::string& id) {
  const size_t at = written.find("data-v-id=\"" + id + "\"");
  const size_t begin = written.rfind('<', at);
  return written.substr(begin, written.find('\n', at) - begin);
}

TEST(SvgOverTest, AnEditOfAForeignBoardChangesOnlyWhatWasEdited) {
  struct Case {
    const char* name;
    std::function<void(Board&)> edit;
    // The file expected from the written text (Marshal's) and the element edited's id.
    std::function<std::string(const std::string& written, const std::string& id)> expected;
  } cases[] = {
      {"a shape moved", [](Board& b) { Find(b, "<rect id=\"box1\"")->Set("p", "20,10"); },
       [](const std::string& w, const std::string& id) {
         return Replaced(
             R"svg(<rect id="box1" x="10" y="10" width="80" height="40" fill="url(#g1)" stroke="#000"/>)svg",
             LineOf(w, id));
       }},
      {"a shape deleted", [](Board& b) { Find(b, "<circle")->del = 5; },
       [](const std::string&, const std::string&) {
         return Replaced("\n  <circle cx=\"200\" cy=\"150\" r=\"30\" fill=\"#3366cc\" />", "");
       }},
      {"a shape added inside the view box",
       [](Board& b) {
         b.elements.push_back(MakeElement("new1", "rect", "zz", {{"p", "50,50"}, {"s", "10,10"}}));
       },
       [](const std::string& w, const std::string&) {
         const std::string last = R"(<rect x="300" y="200" width="20" height="20"/>
</svg>)";
         return Replaced(last, R"(<rect x="300" y="200" width="20" height="20"/>
  )" + LineOf(w, "new1") + "\n</svg>");
       }},
      {"a shape added outside the view box grows it",
       [](Board& b) {
         b.elements.push_back(MakeElement("new1", "rect", "zz", {{"p", "500,50"}, {"s", "10,10"}}));
       },
       [](const std::string& w, const std::string&) {
         return Replaced(R"(<rect x="300" y="200" width="20" height="20"/>
</svg>)",
                         R"(<rect x="300" y="200" width="20" height="20"/>
  )" + LineOf(w, "new1") + "\n</svg>");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board = Parse(kForeign).value();
    ASSERT_EQ(board.elements.size(), 5u);
    const std::string id = Find(board, "<rect id=\"box1\"")->id;
    c.edit(board);
    const std::string written = Marshal(board.elements, board.doc);
    const std::string laid = WrittenOver(kForeign, written);
    std::string expected = c.expected(written, id);
    if (std::string_view(c.name).ends_with("grows it")) {
      // Only the view box's numbers change beside the new shape: it now reaches past x = 510, with
      // the margin the writer draws.
      const size_t at = laid.find("viewBox=\"") + 9;
      const std::string box = laid.substr(at, laid.find('"', at) - at);
      EXPECT_EQ(box, "-14 -14 548 314");
      expected.replace(expected.find("0 0 400 300"), 11, box);
    }
    EXPECT_EQ(laid, expected);
    Board again = Parse(laid).value();
    Board want = Parse(written).value();
    ASSERT_EQ(again.elements.size(), want.elements.size()) << laid;
    for (size_t i = 0; i < want.elements.size(); ++i) {
      EXPECT_EQ(again.elements[i].id, want.elements[i].id) << laid;
      EXPECT_EQ(again.elements[i].props, want.elements[i].props) << laid;
    }
  }
}

TEST(SvgOverTest, ShapesWithoutIdsReadWithTheSameIdsEveryTime) {
  Board first = Parse(kForeign).value();
  Board second = Parse(kForeign).value();
  ASSERT_EQ(first.elements.size(), 5u);
  for (size_t i = 0; i < first.elements.size(); ++i) {
    EXPECT_EQ(first.elements[i].id, second.elements[i].id);
  }
  // Alike in every byte, still two shapes.
  EXPECT_NE(first.elements[3].id, first.elements[4].id);
  // An edit elsewhere in the file leaves the others' ids.
  Board edited = Parse(Replaced("r=\"30\"", "r=\"31\"")).value();
  EXPECT_EQ(edited.elements[0].id, first.elements[0].id);
  EXPECT_NE(edited.elements[1].id, first.elements[1].id);
  EXPECT_EQ(edited.elements[4].id, first.elements[4].id);
}

TEST(SvgOverTest, TheProgramsOwnBoardsAndUnreadableTextAreWrittenAsGiven) {
  Board board = Parse(kForeign).value();
  const std::string own = Marshal(board.elements, board.doc);
  EXPECT_TRUE(IsForeignBoard(kForeign));
  EXPECT_FALSE(IsForeignBoard(own));
  Find(board, "<circle")->Set("p", "1,1");
  const std::string written = Marshal(board.elements, board.doc);
  EXPECT_EQ(WrittenOver(own, written), written);
  EXPECT_EQ(WrittenOver("<svg><rect", written), written);
  EXPECT_EQ(WrittenOver("", written), written);
  // A retitled board has a header of its own: written whole.
  board.doc.title = "Renamed";
  const std::string retitled = Marshal(board.elements, board.doc);
  EXPECT_EQ(WrittenOver(kForeign, retitled), retitled);
}

}  // namespace
}  // namespace tavry::canvas
