/*
 * Produces glyph outlines with the slant and weight that the chosen face lacks. A Result is turned
 * into a shear and an emboldening level; the outline is then rounded to an integer grid, sheared,
 * emboldened and scaled back to units of one em. Glyph does all this for built-in faces, while
 * SynthTrueType and SynthCubic take a Synth, such as CIDSynth computes, for quadratic and cubic
 * outlines. When there is nothing to synthesize the grid is skipped, so the outline keeps its full
 * precision.
 */
#include "pdfrender/font/subst/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tavry::pdfrender::font::subst {

namespace {

// Grid units in one em; FromGrid divides by it, so points must be on this grid before they reach
// Decompose.
constexpr double kGrid = 4096;

// Emboldening level for each step of 10 in weight above 400, found through LevelIndex.
constexpr std::array<uint8_t, 100> kBuiltinLevels = {
    0,   6,   12,  14,  16,  18,  22,  24,  28,  30,  32,  34,  36,  38,  40,  42,  44,
    46,  48,  50,  52,  54,  56,  58,  60,  62,  64,  66,  68,  70,  70,  72,  72,  74,
    74,  74,  76,  76,  76,  78,  78,  78,  80,  80,  80,  82,  82,  82,  84,  84,  84,
    84,  86,  86,  86,  88,  88,  88,  88,  90,  90,  90,  90,  92,  92,  92,  92,  94,
    94,  94,  94,  96,  96,  96,  96,  96,  98,  98,  98,  98,  100, 100, 100, 100, 100,
    102, 102, 102, 102, 102, 104, 104, 104, 104, 104, 106, 106, 106, 106, 106};

constexpr std::array<uint8_t, 100> kShiftJISLevels = {
    0,   0,   2,   4,   6,   8,   10,  14,  16,  20,  22,  26,  28,  32,  34,  38,  42,
    44,  48,  52,  56,  60,  64,  66,  70,  74,  78,  82,  86,  90,  96,  96,  96,  96,
    98,  98,  98,  100, 100, 100, 100, 102, 102, 102, 102, 104, 104, 104, 104, 104, 106,
    106, 106, 106, 106, 108, 108, 108, 108, 108, 110, 110, 110, 110, 110, 112, 112, 112,
    112, 112, 112, 114, 114, 114, 114, 114, 114, 114, 116, 116, 116, 116, 116, 116, 116,
    118, 118, 118, 118, 118, 118, 118, 120, 120, 120, 120, 120, 120, 120, 120};

// Not monotonic (entries 52, 59 and 63); the values are used as they stand.
constexpr std::array<uint8_t, 100> kCJKLevels = {
    0,  4,  7,  8,  9,  10, 12, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28,
    29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 39, 40, 40, 41, 41, 41, 42, 42, 42, 43,
    43, 43, 44, 44, 44, 45, 45, 45, 46, 46, 46, 46, 43, 47, 47, 48, 48, 48, 48, 45,
    50, 50, 50, 46, 51, 51, 51, 52, 52, 52, 52, 53, 53, 53, 53, 53, 54, 54, 54, 54,
    55, 55, 55, 55, 55, 56, 56, 56, 56, 56, 57, 57, 57, 57, 57, 58, 58, 58, 58, 58};

// The weight must not be below 400, or a negative index could wrap to a huge one; callers test for
// more than 400. Weights from 1390 up share the last entry.
size_t LevelIndex(int weight) { return static_cast<size_t>(std::min((weight - 400) / 10, 99)); }

// Half away from zero, into 32 bits (saturating).
int32_t Round32(double v) {
  double r = std::round(v);
  // Written as a negation so that NaN lands here too; casting NaN to an integer is undefined.
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

geom::Point FromGrid(const Vec& v) { return {v.x / kGrid, v.y / kGrid}; }

// Sums in 64 bits because two large 32-bit coordinates could overflow. Halving drops the fraction,
// so the midpoint is again a whole grid position.
geom::Point Mid(const Vec& a, const Vec& b) {
  return FromGrid({static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                   static_cast<int32_t>((int64_t{a.y} + b.y) / 2)});
}

}  // namespace

// Turns TrueType points into a path. Each entry of ends is the index of the last point of its
// contour, and on tells points on the curve from control points.
geom::Path Decompose(const std::vector<Vec>& pts, const std::vector<bool>& on,
                     const std::vector<int>& ends) {
  geom::Path path;
  // At most a move, a segment per point and a close for each contour.
  path.verbs.reserve(pts.size() + 2 * ends.size());
  path.pts.reserve(3 * pts.size() + ends.size());
  size_t first = 0;
  for (int end : ends) {
    // Ends must rise and stay within the points. The first that does not stops the work, and the
    // contours before it are kept.
    if (end < 0 || static_cast<size_t>(end) < first || static_cast<size_t>(end) >= pts.size()) {
      break;
    }
    const size_t last = static_cast<size_t>(end);
    const size_t begin = first;
    // Moved on before the test below, so that a skipped contour still hands the right start to the
    // next.
    first = last + 1;
    // Contours whose points all coincide enclose nothing. Skipping them also rules out a single
    // point, so last - 1 below cannot fall before begin.
    if (std::all_of(pts.begin() + begin, pts.begin() + last + 1,
                    [&](const Vec& p) { return p == pts[begin]; })) {
      continue;
    }
    size_t i = begin, stop = last;
    geom::Point start;
    if (on[begin]) {
      start = FromGrid(pts[begin]);
      ++i;
    } else if (on[last]) {
      start = FromGrid(pts[last]);
      stop = last - 1;
    } else {
      // Neither end is on the curve, so it starts at their implied midpoint and both stay in use
      // as control points.
      start = Mid(pts[begin], pts[last]);
    }
    path.MoveTo(start);
    while (i <= stop) {
      if (on[i]) {
        path.LineTo(FromGrid(pts[i]));
        ++i;
        continue;
      }
      // A run of control points: each pair meets at its midpoint.
      size_t c = i;
      while (true) {
        // Tested before on[c + 1] is read, which could belong to the next contour. Control points
        // a and b followed by a curve point d give two curves: a to the midpoint of a and b, then
        // b to d.
        if (c == stop) {
          path.QuadTo(FromGrid(pts[c]), start);
          i = stop + 1;
          break;
        }
        if (on[c + 1]) {
          path.QuadTo(FromGrid(pts[c]), FromGrid(pts[c + 1]));
          i = c + 2;
          break;
        }
        path.QuadTo(FromGrid(pts[c]), Mid(pts[c], pts[c + 1]));
        ++c;
      }
    }
    path.Close();
  }
  return path;
}

namespace {

geom::Path SynthQuadratic(const truetype::Raw& raw, int units_per_em, int32_t shear,
                          int32_t level) {
  return Decompose(GridPoints(raw, units_per_em, shear, level), raw.on, raw.ends);
}

// Scales to one em in floating point, the same units FromGrid yields, without rounding to the
// grid.
geom::Path Plain(const truetype::Raw& raw, int units_per_em) {
  double s = 1.0 / units_per_em;
  return raw.ToPath().Transform(geom::Scale(s, s));
}

}  // namespace

// The slope as a 16.16 fixed-point number, in whole percents. An angle of -12 has a tangent of
// 0.2126, so 21 percent and 13762. Nonzero angles outside -29 to -1 take 58 percent, the rounded
// tangent of 30 degrees.
int32_t SkewFromAngle(int angle) {
  if (angle == 0) return 0;
  int percent = 58;
  if (angle >= -29 && angle <= -1) {
    percent = static_cast<int>(std::lround(100 * std::tan(-angle * std::numbers::pi / 180)));
  }
  return percent * 65536 / 100;
}

// A weight of 700 picks entry 30, level 70. Weights from 401 to 409 pick entry 0, whose level is
// 0, and so change nothing.
int32_t Embolden(const Result& r) {
  return r.weight > 400 ? kBuiltinLevels[LevelIndex(r.weight)] : 0;
}

bool Synthesized(const Result& r) { return r.italic_angle != 0 || Embolden(r) > 0; }

std::vector<Vec> GridPoints(const truetype::Raw& raw, int units_per_em, int32_t shear,
                            int32_t level) {
  const int32_t s = GridScale(units_per_em);
  std::vector<Vec> pts;
  pts.reserve(raw.pts.size());
  for (const geom::Point& p : raw.pts)
    pts.push_back({MulFix(Round32(p.x), s), MulFix(Round32(p.y), s)});
  // The shear comes first, so the emboldening works on the outline already slanted.
  Shear(pts, shear);
  if (level > 0) EmboldenXY(pts, raw.ends, level, level);
  return pts;
}

// r.face must be a built-in TrueType face, as the font is used without a check. The CJK fields of
// the Result are not read here.
geom::Path Glyph(const Result& r, int gid) {
  const truetype::Font* f = TrueTypeFace(r.face);
  truetype::Raw raw = f->RawOutline(gid);
  const int32_t level = Embolden(r);
  if (r.italic_angle == 0 && level == 0) return Plain(raw, f->units_per_em);
  return SynthQuadratic(raw, f->units_per_em, SkewFromAngle(r.italic_angle), level);
}

// A CJK match carries its style in weight_cjk and italic_cjk, with a fixed slant of 15 degrees;
// other results use weight and italic_angle.
Synth CIDSynth(const Result& r) {
  const int angle = r.cjk ? (r.italic_cjk ? -15 : 0) : r.italic_angle;
  const int weight = r.cjk ? r.weight_cjk : r.weight;
  Synth out;
  out.xy = SkewFromAngle(angle);
  if (weight > 400) {
    const auto& table = r.charset == kShiftJISCharset ? kShiftJISLevels : kCJKLevels;
    // The level grows with the slant. Shift-JIS at weight 700 has table value 96: upright gives 96
    // * 65536 / 36655 = 171, and italic, with a shear of 17694, gives 217.
    out.level = static_cast<int32_t>(int64_t{table[LevelIndex(weight)]} *
                                     (std::abs(int64_t{out.xy}) + 65536) / 36655);
  }
  return out;
}

geom::Path SynthTrueType(const truetype::Font& font, int gid, const Synth& synth) {
  truetype::Raw raw = font.RawOutline(gid);
  if (synth.None()) return Plain(raw, font.units_per_em);
  return SynthQuadratic(raw, font.units_per_em, synth.xy, synth.level);
}

// Verbs and the number of points stay as they are; only positions change.
geom::Path SynthCubic(const geom::Path& path, const Synth& synth) {
  if (synth.None()) return path;
  // One vec per distinct point of each contour; index[p] is the vec that point p stands for.
  std::vector<Vec> vecs;
  std::vector<int> ends;
  std::vector<size_t> index(path.pts.size());
  size_t p = 0, contour_start = 0, contour_first_point = 0;
  bool open = false;
  // Does nothing when no contour is open, so a close followed by a move ends the contour once.
  auto end_contour = [&] {
    if (!open) return;
    open = false;
    // A last point that returns to the first shares its vec, so both move together and the contour
    // stays joined. A square of a move and four lines has five points but four vecs. Equality is
    // judged after rounding to the grid.
    if (vecs.size() - contour_start > 1 && vecs.back() == vecs[contour_start]) {
      size_t dropped = vecs.size() - 1;
      vecs.pop_back();
      for (size_t k = contour_first_point; k < p; ++k) {
        if (index[k] == dropped) index[k] = contour_start;
      }
    }
    ends.push_back(static_cast<int>(vecs.size()) - 1);
  };
  auto take = [&](size_t n) {
    // Stops at the end of the points even if the verbs ask for more.
    for (size_t k = 0; k < n && p < path.pts.size(); ++k, ++p) {
      index[p] = vecs.size();
      vecs.push_back({Round32(path.pts[p].x * kGrid), Round32(path.pts[p].y * kGrid)});
    }
  };
  // Points outside any contour are sheared but take no part in the emboldening.
  std::vector<Vec> loose;
  std::vector<size_t> loose_at;
  for (geom::PathVerb v : path.verbs) {
    switch (v) {
      case geom::PathVerb::kMove:
        end_contour();
        open = true;
        contour_start = vecs.size();
        contour_first_point = p;
        take(1);
        break;
      case geom::PathVerb::kLine:
      case geom::PathVerb::kCubic: {
        size_t n = v == geom::PathVerb::kLine ? 1 : 3;
        // Segments before the first move or after a close have no open contour.
        if (open) {
          take(n);
        } else {
          for (size_t k = 0; k < n && p < path.pts.size(); ++k, ++p) {
            loose_at.push_back(p);
            loose.push_back({Round32(path.pts[p].x * kGrid), Round32(path.pts[p].y * kGrid)});
          }
        }
        break;
      }
      case geom::PathVerb::kClose:
        end_contour();
        break;
    }
  }
  end_contour();
  Shear(vecs, synth.xy);
  Shear(loose, synth.xy);
  if (synth.level > 0) EmboldenXY(vecs, ends, synth.level, synth.level);
  geom::Path out;
  out.verbs = path.verbs;
  out.pts.resize(path.pts.size());
  std::vector<bool> is_loose(path.pts.size(), false);
  for (size_t k = 0; k < loose_at.size(); ++k) {
    out.pts[loose_at[k]] = FromGrid(loose[k]);
    is_loose[loose_at[k]] = true;
  }
  for (size_t k = 0; k < p; ++k) {
    // The index of a loose point was left at 0, so without this test it would take the place of
    // the first vec.
    if (!is_loose[k]) out.pts[k] = FromGrid(vecs[index[k]]);
  }
  return out;
}

}  // namespace tavry::pdfrender::font::subst
