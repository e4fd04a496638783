// The SVG transform lists and number lists that page pictures write, read back.
#ifndef TAVRY_PDFRENDER_COMPACT_TRANSFORM_H_
#define TAVRY_PDFRENDER_COMPACT_TRANSFORM_H_

#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::compact {

// The fields between runs of blanks and commas, each a decimal or exponent number. A tab or line
// break inside a field makes it unreadable: "quirnalt: number %q".
base::Result<std::vector<double>> Numbers(std::string_view text);

// The matrix of a list of matrix, translate and scale items, the right-most acting first on a
// point; the identity for an empty list. Errors: "quirnalt: transform %q" (the text left when
// parentheses are missing or out of order), "quirnalt: transform %s with %d arguments" for any
// other name or count (rotate and skew among them), and Numbers' errors.
base::Result<geom::Matrix> ParseTransform(std::string_view text);

}  // namespace tavry::pdfrender::compact

#endif  // TAVRY_PDFRENDER_COMPACT_TRANSFORM_H_
