// The whiteboard file: an SVG text that any viewer can show, with the board model riding in
// "data-v-" attributes.
//
//   TAVRY_ASSIGN_OR_RETURN(Board board, Parse(file_text));
//   std::string again = Marshal(board.elements, board.doc);
//
// Parse is lenient: shapes it knows become elements, every other element is kept whole as a "raw"
// element, unknown attributes become "x:" properties and unknown root attributes go into
// Doc::extra, so that writing the board again keeps them. Marshal is a pure function of its input
// (element order, map order and attribute order of the input do not matter) and never writes a
// file that Parse refuses: attribute names that are not XML names and kept XML that is not
// well-formed are left out, and so are extra root attributes that repeat one the writer spells out
// or carry a prefix. The root's namespace declarations ride in Doc::extra as "xmlns:name": Parse
// keeps those whose prefixes the kept XML or definitions use, and Marshal writes those whose
// prefixes the file it writes uses, so that XML tools accept the file as they did the original.
#ifndef TAVRY_CANVAS_SVG_H_
#define TAVRY_CANVAS_SVG_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "canvas/element.h"

namespace tavry::canvas {

// Where an element stood in the text it was read from: [begin, end) in bytes.
struct SourceSpan {
  size_t begin = 0, end = 0;
};

struct Board {
  std::vector<Element> elements;  // in file order, each with a z key
  Doc doc;
  std::vector<SourceSpan> spans;  // beside `elements`, one each
  SourceSpan root;                // the root's start tag; empty without a root
  size_t root_end = 0;            // where the root's end tag starts (the text's size without one)
};

// Reads a board file. A shape without an id gets its ContentID. Errors: "canvas: parse svg: <XML
// error>" for an XML error between elements; the XML error itself for one inside the title, the
// definitions or an element; "canvas: parse svg: order keys too long" when the order keys to be
// made for elements without one would take far more memory than the file (each copies the long key
// of the element before it). A text with no "svg" element is an empty board.
base::Result<Board> Parse(std::string_view text);

// The board's file: the live elements in canonical order, docked prose boxes placed, framed by
// their view box.
std::string Marshal(const std::vector<Element>& elements, const Doc& doc);

// The file for exactly these elements (already live, ordered and docked) over the view box given.
std::string MarshalLive(const std::vector<Element>& elements, double x, double y, double w,
                        double h, const Doc& doc);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_SVG_H_
