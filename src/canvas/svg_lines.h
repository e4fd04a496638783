// The lines of a board's file kept from its last write, so that writing the board again after a
// few of its elements changed writes only theirs. Each element's line is a function of the element
// alone, so a line is kept beside a copy of the element it was written from and taken again while
// the element is the same.
//
//   SvgLines kept;
//   std::string file = MarshalKept(board.elements, board.doc, kept);  // Marshal's text
//   ... a few elements change ...
//   file = MarshalKept(board.elements, board.doc, kept);              // writes only theirs
//
// Thread safety: none; one SvgLines serves one board at a time.
#ifndef TAVRY_CANVAS_SVG_LINES_H_
#define TAVRY_CANVAS_SVG_LINES_H_

#include <absl/container/flat_hash_map.h>

#include <string>
#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

class SvgLines {
 public:
  // The element's line as Marshal writes it (line feed included; "" for kept XML that does not
  // read), written again only when `e` differs from the element it was last written from.
  const std::string& LineOf(const Element& e);
  // Forgets the lines of the elements not asked for since the last call.
  void DropUnused();

 private:
  struct Kept {
    Element element;
    std::string line;
    bool used = false;
  };
  absl::flat_hash_map<std::string, Kept> by_id_;
};

// Marshal, taking the lines of the elements from `kept` where they still stand: the same text.
// Boards whose lines depend on each other (docked prose boxes, namespace declarations to gather)
// are written whole, as Marshal writes them.
std::string MarshalKept(const std::vector<Element>& elements, const Doc& doc, SvgLines& kept);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_SVG_LINES_H_
