// A whiteboard file carries its note's front matter inside the SVG, as the first child of the root
// element:
//
//   <svg ...>
//   <metadata data-tavry="properties"><![CDATA[
//   status: draft
//   ]]></metadata>...
//
// The lines are those of the front matter without fences and without "id" (a whiteboard's id is
// a root attribute). Any "]]>" or "</metadata" in them is split across two CDATA sections, so a
// value can hold either and still read back whole; reading ends the element at the first
// "</metadata>" outside CDATA.
//
//   std::string svg = WithBoardProps("---\nstatus: draft\n---\n", board_svg);
//   BoardFrontMatter back = BoardProps(svg);   // {"---\nstatus: draft\n---\n", board_svg}
//
// Every function is pure; any thread.
#ifndef TAVRY_RECONCILE_ENGINE_BOARD_PROPS_H_
#define TAVRY_RECONCILE_ENGINE_BOARD_PROPS_H_

#include <string>
#include <string_view>

namespace tavry::reconcile {

// The lines that go into the element: the front matter's entry lines without fences, "id"
// entries and trailing newlines; "" when nothing but "id" (or nothing at all) is left, or when the
// text does not read as a front-matter block.
std::string BoardInner(std::string_view front_matter);

// The SVG with the front matter put in right after the root start tag; the SVG unchanged when
// BoardInner gives nothing, when there is no root tag, or when the root is an empty element.
std::string WithBoardProps(std::string_view front_matter, std::string_view svg);

struct BoardFrontMatter {
  std::string front_matter;  // the block with fences and no "id", or "" when there is none
  std::string svg;           // the file's SVG without the element
};

// The front matter a whiteboard file's SVG carries. Without the element: "" and the SVG as it
// is. An element holding blank lines: "" and the SVG without it. An element whose lines do not
// read as front matter: "" and the SVG unchanged, element included, so nothing of it is lost.
BoardFrontMatter BoardProps(std::string_view svg);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_BOARD_PROPS_H_
