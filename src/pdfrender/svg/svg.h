// The SVG page writer: one page's display list as one self-contained SVG document on one line.
//
//   std::string doc = svg::Page("", result.list, page.Matrix(), w, h, 0.001);
//
// Geometry is written in page coordinates (points, origin at the top left, y down) with only the
// decimals `precision` needs; clip paths are defined once per page and referred to by id.
// Transparency groups become group elements;
// their soft masks become SVG masks whose content is written as nested content, with clip paths
// and paint servers of its own.
//
// Thread safety: Page shares nothing writable; pages may be written on many threads at once.
#ifndef TAVRY_PDFRENDER_SVG_SVG_H_
#define TAVRY_PDFRENDER_SVG_SVG_H_

#include <string>

#include "pdfrender/display/display.h"
#include "pdfrender/font/synth/synth.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::svg {

// Appends the document of `l` to `dst` and returns it. `m` maps the list's default user space to
// page coordinates, `w` by `h` is the page's displayed size in points; `precision` at or below 0
// means 0.001. Never fails: any list gives a well-formed document, unbalanced brackets closed at
// the end. REQUIRES: the list's indices are valid for its tables (as the interpreter makes
// them).
//
// With `outlines` false, plainly filled glyphs of sources that can serve page fonts are set as
// text in per-page fonts cut from `atlas` (the document's, shared by its pages; null: one for
// this page alone), embedded as WOFF; every other glyph is a path.
std::string Page(std::string dst, const display::List& l, const geom::Matrix& m, double w, double h,
                 double precision, bool outlines = true, font::synth::Atlas* atlas = nullptr);

}  // namespace tavry::pdfrender::svg

#endif  // TAVRY_PDFRENDER_SVG_SVG_H_
