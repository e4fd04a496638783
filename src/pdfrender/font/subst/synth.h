// Synthetic bold and italic for substitute faces that lack the boldness or slant of the font they
// stand for: an italic shear and an outline emboldening in fixed point on a 4096-per-em grid.
//
//   subst::Result r = subst::Find("Verdana-Bold", false, flags, 700, -12);
//   if (subst::Synthesized(r)) geom::Path p = subst::Glyph(r, gid);  // em units, y up
//
// Pure functions on their arguments (Glyph loads the built-in face once); any number may run at
// once. No operation fails: degenerate outlines are passed through or dropped as stated.
#ifndef TAVRY_PDFRENDER_FONT_SUBST_SYNTH_H_
#define TAVRY_PDFRENDER_FONT_SUBST_SYNTH_H_

#include <cstdint>
#include <vector>

#include "pdfrender/font/subst/fixed.h"
#include "pdfrender/font/subst/subst.h"
#include "pdfrender/font/truetype/truetype.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::subst {

// The style to produce for an installed face.
struct Synth {
  int32_t xy = 0;     // horizontal shear, 16.16: x grows by y × xy / 65536
  int32_t level = 0;  // emboldening strength in 1/4096 em
  bool None() const { return xy == 0 && level == 0; }
  friend bool operator==(const Synth&, const Synth&) = default;
};

// The 16.16 shear of an italic angle in degrees: 0 for 0; the rounded percentage of tan(|a|)
// for -29 to -1; 58% for any other angle.
int32_t SkewFromAngle(int angle);
// The emboldening strength of a built-in face for the result's weight; 0 up to weight 409.
int32_t Embolden(const Result& r);
// Whether the result asks for a slant or an emboldening.
bool Synthesized(const Result& r);
// The glyph of the result's built-in TrueType face (REQUIRES: face 0-11) with its synthetic
// styles, in em units; the plain outline scaled to the em when nothing is synthesized.
geom::Path Glyph(const Result& r, int gid);
// The style an installed CJK face needs for the result.
Synth CIDSynth(const Result& r);
// A glyph of an installed TrueType face with the style applied, in em units.
geom::Path SynthTrueType(const truetype::Font& font, int gid, const Synth& synth);
// An outline in em units (from an installed CFF face) with the style applied; cubic control
// points move as on-curve points do, and a contour whose last point repeats its first stays
// closed. The path itself when synth is None.
geom::Path SynthCubic(const geom::Path& path, const Synth& synth);

// The raw outline on the grid, sheared, then emboldened by level; exposed for tests against
// other renderers' points.
std::vector<Vec> GridPoints(const truetype::Raw& raw, int units_per_em, int32_t shear,
                            int32_t level);

// Quadratic contours of grid points to a path in em units. A contour whose points all coincide
// is left out; one that starts off the curve starts at its last point when that is on the curve,
// else at the midpoint of its first and last points. A bad end index ends the outline there.
geom::Path Decompose(const std::vector<Vec>& pts, const std::vector<bool>& on,
                     const std::vector<int>& ends);

}  // namespace tavry::pdfrender::font::subst

#endif  // TAVRY_PDFRENDER_FONT_SUBST_SYNTH_H_
