/*
 * Takes one small board through a chain of edits and, after each, compares the text written
 * through kept lines with a full write by Marshal. The steps run in order on the same board,
 * header and SvgLines, so a stale line left from an earlier step would show up as a difference.
 * Steps replace or add elements through Put, which keeps ids unique in the board.
 */
#include "canvas/svg_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/element_test_util.h"
#include "canvas/svg.h"

namespace tavry::canvas {
namespace {

// Returns a copy, so an edit reaches the board only once it is Put back; an unknown id gives a
// default Element.
Element Get(const std::vector<Element>& board, std::string_view id) {
  for (const Element& e : board) {
    if (e.id == id) return e;
  }
  return {};
}

// Replaces the element of the same id where it stands, or appends it. A changed z leaves the
// vector's order alone, so the new place in the file has to come from the writer.
void Put(std::vector<Element>& board, Element e) {
  for (Element& kept : board) {
    if (kept.id == e.id) {
      kept = std::move(e);
      return;
    }
  }
  board.push_back(std::move(e));
}

// One board edited step by step and written through the same kept lines reads as Marshal writes
// it at every step, whatever changed, also where the lines cannot be kept (docked boxes, XML
// namespaces to declare).
TEST(SvgLinesTest, KeptLinesWriteWhatMarshalWrites) {
  std::vector<Element> board = {
      MakeElement("a", "rect", "i", {{"p", "0,0"}, {"s", "10,10"}}),
      MakeElement("b", "text", "j", {{"p", "5,5"}, {"tx", "hello"}}),
      MakeElement("c", "arrow", "k", {{"p2", "100,0"}, {"stroke", "#FF8800"}}),
      MakeElement("d", "ellipse", "l", {{"p", "40,40"}, {"s", "5,5"}, {"tx", "label"}}),
  };
  Doc header;
  header.title = "Kept";
  using Step = std::function<void()>;
  const std::vector<std::pair<std::string, Step>> steps = {
      {"as made", [] {}},
      {"moved past the view box",
       [&] {
         Element a = Get(board, "a");
         a.Set("p", "900,900");
         Put(board, a);
       }},
      {"text changed",
       [&] {
         Put(board, MakeElement("b", "text", "j", {{"tx", "bye"}}));
       }},
      {"deleted",
       [&] {
         Put(board, MakeElement("d", "ellipse", "l", {{"p", "1,1"}}, 500));
       }},
      {"restored and reordered",
       [&] {
         Put(board, MakeElement("d", "ellipse", "a", {{"p", "1,1"}, {"s", "5,5"}}));
       }},
      {"added",
       [&] {
         Put(board, MakeElement("e", "rect", "m", {{"p", "7,7"}, {"s", "1,1"}}));
       }},
      {"title", [&] { header.title = "Kept again"; }},
      {"docked box",
       [&] {
         // With a docked box MarshalBoard passes no kept lines on. None is asked for, so
         // DropUnused empties the store and the next step fills it afresh.
         Put(board, MakeElement("p", "page", "0", {{"p", "0,0"}, {"s", "100,100"}}));
         Put(board, MakeElement("x", "prose", "n", {{"s", "50,20"}, {"tx", "note"}, {"anc", "p"}}));
       }},
      {"box undocked",
       [&] {
         Put(board, MakeElement("x", "prose", "n", {{"s", "50,20"}}));
       }},
      {"namespaces",
       [&] {
         // The declaration stays in the header, so the removal step after this one is written
         // without kept lines too.
         header.extra["xmlns:foo"] = "urn:foo";
         Put(board, MakeElement("f", "rect", "o", {{"p", "1,1"}, {"x:foo:bar", "1"}}));
       }},
      {"removed", [&] { std::erase_if(board, [](const Element& e) { return e.id == "c"; }); }},
  };
  SvgLines kept;
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_EQ(MarshalKept(board, header, kept), Marshal(board, header));
  }
}

}  // namespace
}  // namespace tavry::canvas
