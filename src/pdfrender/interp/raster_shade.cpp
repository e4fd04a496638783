/*
 * Turns shadings into PNG pictures placed in the display list. RasterShade picks the region and
 * pixel size, then fills the pixels by type: FillSmooth samples a function, raster::Mesh draws a
 * mesh and RadialPixels solves for circles. Each bitmap is first charged to the interpreter's
 * pixel budget by RasterPixels. The finished picture is described by a matrix that carries the
 * unit square to its place, and is also reported as a fallback.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "pdfrender/image/pixels.h"
#include "pdfrender/image/png.h"
#include "pdfrender/interp/interpreter.h"
#include "pdfrender/raster/raster.h"

namespace tavry::pdfrender::interp {

namespace {

// Rows between two looks at the page's context.
constexpr int kPollRows = 64;
// At this cap on both sides a bitmap has 4,194,304 pixels, or 16 MiB of RGBA.
constexpr int kMaxSide = 2048;

// Pixels for a length of `len` page units at `s` pixels a unit.
int Side(double s, double len) {
  // At 2 pixels a unit, a length of 100.3 gives 200.6, rounded up to 201, and 5000 is capped at
  // 2048. The minimum of 2 gives FillSmooth a cell of nonzero width and height to divide by.
  const double v = std::ceil(s * len);
  if (!std::isfinite(v) || v >= 9.2e18) return 2;
  return static_cast<int>(std::clamp<double>(std::trunc(v), 2, kMaxSide));
}

uint8_t Byte(float c) {
  return static_cast<uint8_t>(std::clamp(std::round(c * 255.0f), 0.0f, 255.0f));
}

using RGB8 = std::array<uint8_t, 3>;

// Grid cells of function-based shadings: kCell pixels a side, filled between their corners where
// the corners and probes inside the cell agree within kTolerance levels a channel.
constexpr int kCell = 8;
// A difference of exactly 2 still passes.
constexpr int kTolerance = 2;

void Put(image::Pixels& pix, int i, int j, const RGB8& c) {
  uint8_t* p = pix.Row(i) + 4 * j;
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
  p[3] = 255;
}

// The colour at fractions u across and v down between four corner colours.
RGB8 Bilinear(const RGB8& a, const RGB8& b, const RGB8& c, const RGB8& d, double u, double v) {
  // Corners a and b are the top left and right, c and d the bottom ones. With levels 0, 100, 100
  // and 200 at u = v = 0.5, top is 50, bottom is 150 and the result is 100.
  RGB8 out;
  for (int k = 0; k < 3; k++) {
    const double top = a[k] + (b[k] - a[k]) * u, bottom = c[k] + (d[k] - c[k]) * u;
    out[k] = static_cast<uint8_t>(std::lround(top + (bottom - top) * v));
  }
  return out;
}

bool Near(const RGB8& a, const RGB8& b) {
  for (int k = 0; k < 3; k++) {
    if (std::abs(a[k] - b[k]) > kTolerance) return false;
  }
  return true;
}

// Fills `pix` (at least 2 × 2) with `at(row, column)`. Functions are costly (a PostScript program,
// a colour conversion) and mostly smooth: a cell whose probes lie where its corners put them is
// interpolated, any other has every pixel evaluated, so edges and small features stay exact.
// False when the context was done first.
template <typename At>
bool FillSmooth(const base::Context& ctx, image::Pixels& pix, const At& at) {
  const int w = pix.width, h = pix.height;
  // Grid columns include the last pixel even when the width is no multiple of the cell: w = 20
  // gives 4 columns, at 0, 8, 16 and 19.
  const int cols = (w - 1 + kCell - 1) / kCell + 1;
  auto grid_col = [&](int g) { return std::min(g * kCell, w - 1); };
  std::vector<RGB8> above(static_cast<size_t>(cols)), below(static_cast<size_t>(cols));
  for (int g = 0; g < cols; g++) above[static_cast<size_t>(g)] = at(0, grid_col(g));
  for (int r0 = 0, band = 0; r0 < h - 1; r0 += kCell, band++) {
    if (band % (kPollRows / kCell) == 0 && ctx.Done()) return false;
    const int r1 = std::min(r0 + kCell, h - 1);
    for (int g = 0; g < cols; g++) below[static_cast<size_t>(g)] = at(r1, grid_col(g));
    for (int g = 0; g + 1 < cols; g++) {
      const int c0 = grid_col(g), c1 = grid_col(g + 1);
      const RGB8 &a = above[static_cast<size_t>(g)], &b = above[static_cast<size_t>(g) + 1];
      const RGB8 &c = below[static_cast<size_t>(g)], &d = below[static_cast<size_t>(g) + 1];
      // Four probes at the quarter points: a bend shows at the centre, a twist (a cubic term,
      // zero at the centre) a quarter of the way in.
      bool smooth = true;
      for (int qi = 1; qi <= 3 && smooth; qi += 2) {
        for (int qj = 1; qj <= 3 && smooth; qj += 2) {
          const int i = r0 + (r1 - r0) * qi / 4, j = c0 + (c1 - c0) * qj / 4;
          // The fractions come from the probe's whole-pixel position, so rounding the quarter
          // point down does not count as a colour difference.
          smooth = Near(at(i, j), Bilinear(a, b, c, d, double(j - c0) / (c1 - c0),
                                           double(i - r0) / (r1 - r0)));
        }
      }
      // Both ends are included, so neighbouring cells share their edge pixels and the later cell's
      // value stays.
      for (int i = r0; i <= r1; i++) {
        for (int j = c0; j <= c1; j++) {
          Put(pix, i, j,
              smooth ? Bilinear(a, b, c, d, double(j - c0) / (c1 - c0), double(i - r0) / (r1 - r0))
                     : at(i, j));
        }
      }
    }
    // The bottom samples become the next band's top ones, which saves evaluating that grid row
    // again.
    std::swap(above, below);
  }
  return true;
}

}  // namespace

geom::Rect MappedBounds(const geom::Rect& b, const geom::Matrix& m) {
  // All four corners are needed, since under a rotation or skew any of them can be the extreme
  // one.
  const geom::Point corners[] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}};
  geom::Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (geom::Point p : corners) {
    const geom::Point q = geom::Apply(m, p);
    box = {std::min(box.x0, q.x), std::min(box.y0, q.y), std::max(box.x1, q.x),
           std::max(box.y1, q.y)};
  }
  return box;
}

std::optional<image::Pixels> Interpreter::RasterPixels(int w, int h) {
  // The product is taken in 64 bits so it cannot overflow. Pixels granted are not given back, even
  // if the drawing is cancelled later.
  const int64_t n = int64_t{w} * h;
  if (n > raster_pixels_left_) {
    Miss(kRasterBudget);
    return std::nullopt;
  }
  raster_pixels_left_ -= n;
  return image::Pixels(w, h);
}

// On false, shade and info are left untouched and no picture is added, though pixel budget may
// have been spent.
bool Interpreter::RasterShade(const shading::Shading& sh, const geom::Matrix& m,
                              display::Shade& shade, ShadeInfo& info) {
  const double s = opt_.raster_dpi / 72;
  std::optional<image::Pixels> pix;
  geom::Matrix p;
  std::string_view reason;
  if (sh.Type() == 1) {
    const auto& dom = sh.Domain();
    const double x0 = dom[0], x1 = dom[1], y0 = dom[2], y1 = dom[3];
    // Written as a negated test so that NaN bounds are refused along with empty or reversed ones.
    if (!(x1 > x0 && y1 > y0)) return false;
    // Applied left to right: unit square to domain, domain to shading space, then m.
    p = geom::Mul(geom::Mul({x1 - x0, 0, 0, y1 - y0, x0, y0}, sh.Matrix()), m);
    // These are the lengths of the mapped unit square's two sides, so a rotated shading gets the
    // resolution of its drawn size.
    const int w = Side(s, std::hypot(p.a, p.b)), h = Side(s, std::hypot(p.c, p.d));
    if (!(pix = RasterPixels(w, h))) return false;
    // Samples sit at pixel centres, and row 0 is at the y1 end because rows run downwards: with h
    // = 4 it is sampled an eighth of the height below y1.
    const auto at = [&](int i, int j) {
      return sh.ColorAt(static_cast<float>(((j + 0.5) / w) * (x1 - x0) + x0),
                        static_cast<float>(y1 - ((i + 0.5) / h) * (y1 - y0)));
    };
    if (!FillSmooth(ctx_, *pix, at)) return false;
    reason = "function-based shading";
  } else {
    geom::Rect r = geom::Intersect(area_, gstate_.clip_box);
    if (sh.BBox()) r = geom::Intersect(r, MappedBounds(*sh.BBox(), m));
    if (sh.IsMesh()) {
      std::optional<geom::Rect> points = sh.Bounds(m);
      if (!points) return false;
      r = geom::Intersect(r, *points);
    }
    if (!(r.x1 > r.x0 && r.y1 > r.y0)) return false;
    const double big_w = r.x1 - r.x0, big_h = r.y1 - r.y0;
    const int w = Side(s, big_w), h = Side(s, big_h);
    // Carries the region's top left to pixel (0, 0) and its bottom right to (w, h). The scales are
    // w / big_w and h / big_h rather than s, because Side rounds and caps.
    const geom::Matrix to_pixels{w / big_w, 0, 0, -h / big_h, -r.x0 * w / big_w, r.y1 * h / big_h};
    const geom::Matrix t = geom::Mul(m, to_pixels);
    p = {big_w, 0, 0, big_h, r.x0, r.y0};
    if (sh.IsMesh()) {
      if (!(pix = RasterPixels(w, h))) return false;
      raster::Image img{pix->rgba.data(), w, h, size_t{4} * w};
      shading::MeshReader reader = sh.Reader(t);
      const raster::Outcome drawn = raster::Mesh(ctx_, img, sh, reader, sh.Type());
      if (drawn.cancelled) return false;
      // A mesh that ran out of budget keeps what was drawn and adds a warning; a cancelled one is
      // dropped.
      if (drawn.budget_reached) Warn(raster::kBudgetNote);
      reason = "mesh shading";
    } else {
      auto [inv, ok] = geom::Invert(t);
      // The inverse is tested first, so a singular matrix costs no pixel budget.
      if (!ok || !(pix = RasterPixels(w, h))) return false;
      if (!RadialPixels(sh, inv, *pix)) return false;
      reason = "radial shading (circles not nested)";
    }
  }
  const std::vector<uint8_t> png = image::EncodePNG(*pix, false);
  display::List& l = out_.list;
  l.images.push_back({.mime = "image/png",
                      .data = std::string(png.begin(), png.end()),
                      .w = pix->width,
                      .h = pix->height,
                      .smooth = true,
                      .deferred = 0});
  const geom::Rect region = MappedBounds({0, 0, 1, 1}, p);
  out_.fallbacks.push_back({std::string(reason), region, static_cast<int64_t>(png.size())});
  shade = {};
  shade.kind = display::ShadeKind::kPicture;
  shade.matrix = p;
  shade.img = static_cast<int32_t>(l.images.size() - 1);
  info.domain = p;
  return true;
}

// Finds, for each pixel, the s whose circle passes through it: centre (x0 + s·dx, y0 + s·dy),
// radius r0 + s·dr. Squaring gives a·s² + b·s + c = 0. Pixels that no allowed circle reaches are
// left as they were.
bool Interpreter::RadialPixels(const shading::Shading& sh, const geom::Matrix& inv,
                               image::Pixels& pix) {
  std::array<std::array<uint8_t, 3>, 256> table;
  const float t0 = sh.T0(), t1 = sh.T1();
  for (int k = 0; k < 256; k++) {
    // Steps are 1/256, so for t from 0 to 1 entry 128 is the colour at 0.5 and entry 255 the one
    // at about 0.996.
    const color::RGB c = sh.Color(t0 + (t1 - t0) * static_cast<float>(k) * (1.0f / 256));
    table[k] = {Byte(static_cast<float>(c[0])), Byte(static_cast<float>(c[1])),
                Byte(static_cast<float>(c[2]))};
  }
  const auto& co = sh.Coords();
  const auto x0 = static_cast<float>(co[0]), y0 = static_cast<float>(co[1]),
             r0 = static_cast<float>(co[2]);
  const float dx = static_cast<float>(co[3]) - x0, dy = static_cast<float>(co[4]) - y0,
              dr = static_cast<float>(co[5]) - r0;
  const float a = dx * dx + dy * dy - dr * dr;
  // With a near zero the quadratic formula would divide by almost nothing; the single root -c / b
  // is used instead.
  const bool linear = a > -0.0001f && a < 0.0001f;
  const bool inner = dr < 0 && -dr > std::trunc(std::hypot(dx, dy));
  const std::array<bool, 2> extend = sh.Extend();
  for (int i = 0; i < pix.height; i++) {
    if (i % kPollRows == 0 && ctx_.Done()) return false;
    uint8_t* row = pix.Row(i);
    for (int j = 0; j < pix.width; j++) {
      const geom::Point q = geom::Apply(inv, {j + 0.5, i + 0.5});
      const float plx = static_cast<float>(q.x) - x0, ply = static_cast<float>(q.y) - y0;
      const float b = -2 * (plx * dx + ply * dy + r0 * dr);
      const float c = plx * plx + ply * ply - r0 * r0;
      float s;
      if (b > -0.0001f && b < 0.0001f) {
        // With b near zero the roots are ±sqrt(-c / a) and the positive one is taken. A negative
        // quotient gives NaN, which the finite test below drops.
        s = std::sqrt(-c / a);
      } else if (linear) {
        s = -c / b;
      } else {
        const float disc = b * b - 4 * a * c;
        if (disc < 0) continue;
        const float root = std::sqrt(disc);
        const float u = (-b + root) / (2 * a), v = (-b - root) / (2 * a);
        const float lo = std::min(u, v), hi = std::max(u, v);
        if (inner) {
          s = lo < 0 && !extend[0] ? hi : lo;
        } else {
          // The larger root wins because later circles paint over earlier ones, unless it lies
          // past an end that is not extended.
          s = hi > 1 && !extend[1] ? lo : hi;
        }
        if (r0 + s * dr < 0) continue;
      }
      // The bound also keeps s * 255 within int: at most 255 million.
      if (!std::isfinite(s) || s > 1e6f || s < -1e6f) continue;
      // Truncation goes towards zero, so s = -0.003 still lands in entry 0 and s = 1.002 in entry
      // 255, without needing extension.
      auto k = static_cast<int>(s * 255.0f);
      if (k < 0) {
        if (!extend[0]) continue;
        k = 0;
      } else if (k > 255) {
        if (!extend[1]) continue;
        k = 255;
      }
      row[4 * j] = table[k][0];
      row[4 * j + 1] = table[k][1];
      row[4 * j + 2] = table[k][2];
      row[4 * j + 3] = 255;
    }
  }
  return true;
}

}  // namespace tavry::pdfrender::interp
