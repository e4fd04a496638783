// Highlights on imported pages: the marked text span, the marked rectangles and the path that
// draws a highlight, an underline or a strike-through over them.
//
//   Quads(h);                    // "10,20,30,5" gives {10, 20, 40, 25}
//   MarkPath(Quads(h), "ul");    // "M10 24.6H40V25H10Z"
#ifndef TAVRY_CANVAS_HIGHLIGHT_H_
#define TAVRY_CANVAS_HIGHLIGHT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

// An axis-aligned rectangle in board coordinates; `bottom` is the smaller y.
struct Rect {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct MarkSpan {
  int64_t start = 0;
  int64_t end = 0;
  bool valid = false;

  friend bool operator==(const MarkSpan&, const MarkSpan&) = default;
};

// The "span" property "start,end"; invalid (0, 0) unless both read and 0 <= start < end.
MarkSpan Span(const Element& highlight);

// The rectangles of the "q" property ("x,y,w,h" items separated by white space); items that do
// not read or have no area are skipped.
std::vector<Rect> Quads(const Element& highlight);

// Path data over the rectangles: the whole rectangle for a highlight, a band along the lower edge
// on screen for "ul", a band through the middle for "st". Empty rectangles are passed over.
std::string MarkPath(const std::vector<Rect>& rects, std::string_view style);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_HIGHLIGHT_H_
