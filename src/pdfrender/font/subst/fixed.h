// The fixed-point outline arithmetic behind synthetic styles, on a grid of 4096 units per em
// (26.6 at 64 ppem): scaling, the italic shear and the emboldening that moves every point along
// the bisector of its two edges, step for step as FreeType's FT_Outline_EmboldenXY does, so a
// synthesized glyph matches what other renderers draw. Pure functions; any thread may call them.
//
// Arithmetic that the method lets wrap around is done in unsigned 32-bit integers, where it is
// defined.
#ifndef TAVRY_PDFRENDER_FONT_SUBST_FIXED_H_
#define TAVRY_PDFRENDER_FONT_SUBST_FIXED_H_

#include <cstdint>
#include <span>
#include <vector>

namespace tavry::pdfrender::font::subst {

struct Vec {
  int32_t x = 0, y = 0;
  friend bool operator==(const Vec&, const Vec&) = default;
};

// (a × b + 0x8000, less 1 for a negative product) >> 16.
int32_t MulFix(int32_t a, int32_t b);
// (m / 2 + 2^28) / m, for the grid scale of m units per em; REQUIRES: m > 0.
int32_t DivFix4096(uint32_t m);
// a × b / c rounded, saturating to ±0x7FFFFFFF when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
// The index of the highest set bit; -1 for 0.
int Msb(uint32_t v);
// Makes v a unit vector in 16.16 and returns its former length.
int32_t NormLen(Vec& v);

enum Orientation { kClockwise = 0, kCounterClockwise = 1, kNoOrientation = 2 };
// The fill direction of the outer contours; kNoOrientation for a flat outline, one with
// coordinates beyond ±0x1000000 or with no area. A bad contour end stops the count there.
Orientation OutlineOrientation(std::span<const Vec> pts, std::span<const int> ends);
// Moves the points outward by half of each strength plus the bisector shift; nothing for an
// outline without orientation. A bad contour end stops the work at that contour.
void EmboldenXY(std::span<Vec> pts, std::span<const int> ends, int32_t xstrength,
                int32_t ystrength);

// Font units to the grid: each point rounded half away from zero, then scaled by
// DivFix4096(units per em) with its sign (0x7FFFFFFF for 0 units per em).
int32_t GridScale(int units_per_em);
// x += y × shear / 65536 for every point.
void Shear(std::span<Vec> pts, int32_t shear);

}  // namespace tavry::pdfrender::font::subst

#endif  // TAVRY_PDFRENDER_FONT_SUBST_FIXED_H_
