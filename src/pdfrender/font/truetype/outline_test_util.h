// Compares outlines drawn by different programs: a path becomes closed contours of segments,
// each contour rotated to start at its smallest segment and rid of a closing line of zero length,
// so two correct drawings of one glyph compare equal whatever point each starts from.
#ifndef TAVRY_PDFRENDER_FONT_TRUETYPE_OUTLINE_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_TRUETYPE_OUTLINE_TEST_UTIL_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::testing {

// One segment: its end point, after the two control points of a cubic (none for a line).
using Segment = std::vector<geom::Point>;
using Contour = std::vector<Segment>;

std::vector<Contour> Canonical(const geom::Path& path);

// A path from pen commands in JSON: ["M",[x,y]], ["L",[x,y]], ["C",[x,y],[x,y],[x,y]], ["Z"].
geom::Path PathFromPen(const nlohmann::json& commands);

// "" when the outlines agree within `tolerance`, else what differs first.
std::string CompareOutlines(const geom::Path& got, const geom::Path& want, double tolerance);

// The pen of a python3 fontTools oracle script: class RecPen(BasePen) whose `out` holds the
// commands PathFromPen reads, quadratics as their cubic equivalents.
extern const char kPythonPen[];

}  // namespace tavry::pdfrender::font::testing

#endif  // TAVRY_PDFRENDER_FONT_TRUETYPE_OUTLINE_TEST_UTIL_H_
