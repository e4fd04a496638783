// What every converted page must hold, whatever the input: a well-formed frame with balanced
// groups, and a display list whose brackets and indices are sound.
#ifndef TAVRY_FUZZ_PDF_PAGE_CHECKS_H_
#define TAVRY_FUZZ_PDF_PAGE_CHECKS_H_

#include <cstdlib>
#include <string_view>

#include "pdfrender/display/display.h"

namespace tavry::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline size_t Count(std::string_view s, std::string_view part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string_view::npos; at = s.find(part, at + 1)) n++;
  return n;
}

// One line: the root element, every g closed, nothing after the final line feed.
inline void CheckSVG(std::string_view svg) {
  Check(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""));
  Check(svg.ends_with("</svg>\n"));
  Check(Count(svg, "\n") == 1);
  Check(Count(svg, "<g ") + Count(svg, "<g>") == Count(svg, "</g>"));
  Check(Count(svg, "<clipPath ") == Count(svg, "</clipPath>"));
}

// Clip pushes and pops balance and never open more than `max_open` at once; every index lies
// inside its table.
inline void CheckList(const pdfrender::display::List& l, int max_open) {
  using pdfrender::display::Kind;
  int open = 0;
  for (const auto& it : l.items) {
    if (it.kind == Kind::kClipPush) open++;
    if (it.kind == Kind::kClipPop) open--;
    Check(open >= 0 && open <= max_open);
    if (it.kind <= Kind::kClipPush) {
      Check(it.ctm >= 0 && static_cast<size_t>(it.ctm) < l.matrices.size());
      Check(it.path.v0 >= 0 && it.path.v0 <= it.path.v1 &&
            static_cast<size_t>(it.path.v1) <= l.verbs.size());
      size_t pts = 0;
      for (auto v : l.PathVerbs(it.path)) pts += pdfrender::display::Points(v);
      Check(it.path.p0 >= 0 && it.path.p0 + pts <= l.points.size());
    }
    if (it.kind == Kind::kStroke || it.kind == Kind::kFillStroke) {
      Check(it.pen >= 0 && static_cast<size_t>(it.pen) < l.pens.size());
    }
  }
  Check(open == 0);
}

}  // namespace tavry::fuzz

#endif  // TAVRY_FUZZ_PDF_PAGE_CHECKS_H_
