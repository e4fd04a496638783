/*
 * Does the integer arithmetic for slanting and thickening outlines, in 16.16 factors and wrapping
 * 32-bit sums. MulFix, MulDiv and NormLen are the base: EmboldenXY asks OutlineOrientation which
 * side is outward, then walks each contour, turns its edges into unit vectors with NormLen and
 * moves each point by what the two edges at it demand. GridScale and Shear are independent of that
 * walk. The rounding of each helper is part of the result, so replacing one by a neater formula
 * changes the drawn shapes.
 */
#include "pdfrender/font/subst/fixed.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace tavry::pdfrender::font::subst {

namespace {

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t Add(int32_t a, int32_t b) { return Wrap(U(a) + U(b)); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(U(a) - U(b)); }
// Widens before negating, so that the smallest int32_t gives 2^31 instead of overflowing.
uint64_t Abs64(int32_t v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{v}) : uint64_t(v);
}

// Integer division truncating toward zero, of a value that fits 64 bits.
int32_t DivTrunc(int64_t a, int64_t b) { return static_cast<int32_t>(a / b); }

}  // namespace

int32_t MulFix(int32_t a, int32_t b) {
  // Halves round away from zero: 1 × 0x8000 gives 1, and -1 × 0x8000 gives -1 because of the extra
  // -1 before the shift.
  int64_t p = int64_t{a} * b;
  return static_cast<int32_t>((p + 0x8000 + (p < 0 ? -1 : 0)) >> 16);
}

int32_t DivFix4096(uint32_t m) {
  // 2^28 is 4096 in 16.16 and m / 2 rounds to nearest: 2048 units per em give 0x20000, a factor of
  // 2.
  return static_cast<int32_t>((uint64_t{m} / 2 + (uint64_t{1} << 28)) / m);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // The sign is set aside so that rounding works on magnitudes: -3 × 1 / 2 becomes (3 + 1) / 2 =
  // 2, then -2.
  bool negative = (a < 0) != (b < 0);
  negative = negative != (c < 0);
  uint64_t magnitude = 0x7FFFFFFF;
  if (c != 0) magnitude = (Abs64(a) * Abs64(b) + Abs64(c) / 2) / Abs64(c);
  int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(v);
}

int Msb(uint32_t v) { return v == 0 ? -1 : 31 - std::countl_zero(v); }

int32_t NormLen(Vec& v) {
  const int32_t sx = v.x < 0 ? -1 : 1, sy = v.y < 0 ? -1 : 1;
  uint32_t ux = v.x < 0 ? 0u - U(v.x) : U(v.x);
  uint32_t uy = v.y < 0 ? 0u - U(v.y) : U(v.y);
  // Axis-aligned vectors need no iteration and return their exact length; a zero vector stays zero
  // and returns 0, which EmboldenXY relies on to detect coincident points.
  if (ux == 0) {
    if (uy != 0) v.y = sy * 0x10000;
    return Wrap(uy);
  }
  if (uy == 0) {
    v.x = sx * 0x10000;
    return Wrap(ux);
  }
  auto estimate = [](uint32_t a, uint32_t b) { return a > b ? a + (b >> 1) : b + (a >> 1); };
  uint32_t l = estimate(ux, uy);
  // Scales the vector so that its estimated length lies around 0x10000, between about 2/3 and 4/3
  // of it. For (3, 4) the estimate is 5 and shift becomes 13, giving (24576, 32768).
  int shift = 31 - Msb(l);
  shift -= 15 + (l >= (0xAAAAAAAAu >> shift) ? 1 : 0);
  if (shift > 0) {
    ux <<= shift;
    uy <<= shift;
    l = estimate(ux, uy);
  } else {
    ux >>= -shift;
    uy >>= -shift;
    l >>= -shift;
  }
  // b is the correction to the reciprocal length, less one: the unit vector is (x, y) × (1 + b),
  // and the loop refines b by Newton's method until a step no longer increases it.
  int32_t b = Sub(0x10000, Wrap(l));
  const int32_t x = Wrap(ux), y = Wrap(uy);
  uint32_t u = 0, w = 0;
  int32_t z = 0;
  do {
    u = U(x) + U(static_cast<int32_t>((int64_t{x} * b) >> 16));
    w = U(y) + U(static_cast<int32_t>((int64_t{y} * b) >> 16));
    // For a unit vector u² + w² is 2^32, which wraps to 0, so the wrapped sum read as signed is
    // the error itself.
    z = DivTrunc(-int64_t{Wrap(u * u + w * w)}, 0x200);
    z = DivTrunc(int64_t{z} * ((0x10000 + int64_t{b}) >> 8), 0x10000);
    b = Add(b, z);
  } while (z > 0);
  v.x = sx < 0 ? Wrap(0u - u) : Wrap(u);
  v.y = sy < 0 ? Wrap(0u - w) : Wrap(w);
  // The dot product also wraps, and adding 0x10000 undoes that. For (3, 4) the length comes to
  // about 40960, and (40960 + 4096) >> 13 is 5.
  uint32_t len = U(0x10000 + DivTrunc(Wrap(u * ux + w * uy), 0x10000));
  if (shift > 0) return Wrap((len + (1u << (shift - 1))) >> shift);
  return Wrap(len << -shift);
}

Orientation OutlineOrientation(std::span<const Vec> pts, std::span<const int> ends) {
  if (pts.empty()) return kClockwise;
  Vec lo = pts[0], hi = pts[0];
  for (const Vec& p : pts) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  if (hi.x == lo.x || hi.y == lo.y) return kNoOrientation;
  constexpr int32_t kLimit = 0x1000000;
  if (lo.x < -kLimit || lo.y < -kLimit || hi.x > kLimit || hi.y > kLimit) return kNoOrientation;
  // Brings coordinates down to 15 bits before they are multiplied: a largest x of 40000 has its
  // top bit at 15 and is shifted by 1. Only differences of y enter the area, so its range counts,
  // not its size.
  const int xshift = std::max(Msb(U(std::abs(hi.x)) | U(std::abs(lo.x))) - 14, 0);
  const int yshift = std::max(Msb(U(hi.y - lo.y)) - 14, 0);
  uint32_t area = 0;
  size_t first = 0;
  for (int end : ends) {
    if (end < 0 || static_cast<size_t>(end) < first || static_cast<size_t>(end) >= pts.size()) {
      break;
    }
    const size_t last = static_cast<size_t>(end);
    Vec prev{pts[last].x >> xshift, pts[last].y >> yshift};
    for (size_t n = first; n <= last; ++n) {
      Vec cur{pts[n].x >> xshift, pts[n].y >> yshift};
      // Sums twice the signed area: a unit square run counter-clockwise from the origin gives 2.
      area += U(cur.y - prev.y) * U(prev.x + cur.x);
      prev = cur;
    }
    first = last + 1;
  }
  int32_t signed_area = Wrap(area);
  if (signed_area > 0) return kCounterClockwise;
  if (signed_area < 0) return kClockwise;
  return kNoOrientation;
}

void EmboldenXY(std::span<Vec> pts, std::span<const int> ends, int32_t xstrength,
                int32_t ystrength) {
  xstrength /= 2;
  ystrength /= 2;
  if (xstrength == 0 && ystrength == 0) return;
  const Orientation orientation = OutlineOrientation(pts, ends);
  if (orientation == kNoOrientation) return;
  size_t first = 0;
  for (int end : ends) {
    if (end < 0 || static_cast<size_t>(end) < first || static_cast<size_t>(end) >= pts.size()) {
      return;
    }
    const size_t last = static_cast<size_t>(end);
    auto next = [&](size_t i) { return i < last ? i + 1 : first; };
    Vec in, out, anchor;
    int32_t l_in = 0, l_out = 0, l_anchor = 0;
    // Indices as the method keeps them; k is -1 (no anchor) as the largest size_t.
    size_t i = last, j = first, k = static_cast<size_t>(-1);
    // i is the first point not yet moved, j the point being looked at, and k the first point
    // moved. Points from i up to j coincide and move together once the edge leaving them is known,
    // so edges are measured on unmoved points.
    while (j != i && i != k) {
      if (j != k) {
        out = {Sub(pts[j].x, pts[i].x), Sub(pts[j].y, pts[i].y)};
        l_out = NormLen(out);
        if (l_out == 0) {
          j = next(j);
          continue;
        }
      } else {
        // Back at the anchor, whose coordinates have already changed, the edge saved from before
        // the move is used.
        out = anchor;
        l_out = l_anchor;
      }
      if (l_in != 0) {
        if (k == static_cast<size_t>(-1)) {
          k = i;
          anchor = in;
          l_anchor = l_in;
        }
        int32_t d = Add(MulFix(in.x, out.x), MulFix(in.y, out.y));
        Vec shift;
        // An edge that nearly doubles back, with a cosine of -0.9375 or less, gets no bisector
        // shift, since dividing by 1 + cosine would throw the point far out.
        if (d > -0xF000) {
          d = Add(d, 0x10000);
          shift = {Add(in.y, out.y), Add(in.x, out.x)};
          if (orientation == kClockwise) {
            shift.x = Sub(0, shift.x);
          } else {
            shift.y = Sub(0, shift.y);
          }
          int32_t q = Sub(MulFix(out.x, in.y), MulFix(out.y, in.x));
          if (orientation == kClockwise) q = Sub(0, q);
          const int32_t l = std::min(l_in, l_out);
          // The shift is limited by the shorter edge, so that a sharp inner corner doesn't move
          // past its neighbours.
          shift.x = MulFix(xstrength, q) <= MulFix(l, d) ? MulDiv(shift.x, xstrength, d)
                                                         : MulDiv(shift.x, l, q);
          shift.y = MulFix(ystrength, q) <= MulFix(l, d) ? MulDiv(shift.y, ystrength, d)
                                                         : MulDiv(shift.y, l, q);
        }
        for (; i != j; i = next(i)) {
          // The half strength added to the shift keeps left and bottom edges in place. With
          // strengths of 64, the top-left corner of a large clockwise square moves by (32 - 32, 32
          // + 32) = (0, 64).
          pts[i].x = Add(pts[i].x, Add(xstrength, shift.x));
          pts[i].y = Add(pts[i].y, Add(ystrength, shift.y));
        }
      } else {
        i = j;
      }
      in = out;
      l_in = l_out;
      j = next(j);
    }
    first = last + 1;
  }
}

int32_t GridScale(int units_per_em) {
  // Handled here because DivFix4096 would divide by zero.
  if (units_per_em == 0) return 0x7FFFFFFF;
  int32_t s = DivFix4096(static_cast<uint32_t>(std::abs(units_per_em)));
  return units_per_em < 0 ? -s : s;
}

void Shear(std::span<Vec> pts, int32_t shear) {
  if (shear == 0) return;
  for (Vec& p : pts) p.x = Add(p.x, MulFix(p.y, shear));
}

}  // namespace tavry::pdfrender::font::subst
