// The attributes of SVG shapes: path data, matrices, colours and pens, each attribute equal to
// SVG's default left out.
#ifndef TAVRY_PDFRENDER_SVG_ATTRS_H_
#define TAVRY_PDFRENDER_SVG_ATTRS_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pdfrender/display/display.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::svg {

// Decimals for coordinates that m will still transform, so that the error after it stays within
// half the precision.
int UserDecimals(double precision, const geom::Matrix& m);

// (whether m is a rotation or reflection with a uniform scale, the length of its first column).
std::pair<bool, double> ConformalScale(const geom::Matrix& m);

// ` name="matrix(a b c d e f)"`, the linear entries with the decimals the points' reach needs.
void MatrixAttr(std::string& dst, std::string_view name, std::span<const geom::Point> pts,
                const geom::Matrix& m, double precision);

// Absolute path data of the verbs and points mapped by m, each number with n decimals, command
// letters repeated only where SVG's grammar needs them. Unknown verbs are skipped.
void PathData(std::string& dst, std::span<const display::Verb> verbs,
              std::span<const geom::Point> pts, int n, const geom::Matrix& m);

// x as a 32-bit float times 255, rounded half away from zero and clamped; NaN gives 0.
int To8(double x);
// "#rgb" when every channel is a multiple of 17, else "#rrggbb", lower case.
void AppendHexColor(std::string& dst, const display::Color& c);

// ` fill="..."` or ` stroke="..."` (`name`) for a paint: the reference `ref` when not empty,
// else the colour (a black fill left out), then its opacity below 1.
void PaintAttr(std::string& dst, std::string_view name, std::string_view ref,
               const display::Paint& p);

// The reference of a picture: "quirnalt:image/n" for the n-th (from 0) deferred image, else a
// data URI of its bytes.
void AppendImageHref(std::string& dst, const display::ImageData& img);
// Whether each pixel of a w by h picture placed by f (from its unit square) covers at least a
// point in both directions; false for an empty picture.
bool Upscaled(int64_t w, int64_t h, const geom::Matrix& f);

// The stroke attributes of a pen: lengths with d decimals, scaled by `scale`.
void PenAttrs(std::string& dst, const display::StrokeStyle& pen, int d, double scale);

}  // namespace tavry::pdfrender::svg

#endif  // TAVRY_PDFRENDER_SVG_ATTRS_H_
