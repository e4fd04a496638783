/*
 * Places an object's glyphs and measures them. Layout walks the codes once, storing a pen offset
 * for each and the box round them all; ItemOrigin reads those offsets, so Layout must run first
 * and again after a change to the codes or spacing. The free functions carry boxes and distances
 * through a matrix and supply widths for spacing decisions.
 */
#include "pdfrender/text/object.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavry::pdfrender::text {

Marks Push(const Marks& m, Mark mark) {
  // The outer stack is shared and left unchanged, so objects already holding it are unaffected. A
  // null m has depth 0, which makes the first node's depth 1.
  return std::make_shared<const MarkNode>(MarkNode{std::move(mark), m, Depth(m) + 1});
}

double Object::FontSizeH() const { return std::abs(std::hypot(matrix.a, matrix.b) * size); }

geom::Point Object::ItemOrigin(size_t i) const {
  if (!font->Vertical()) return {positions[i], 0};
  auto [vx, vy] = font->VertOrigin(codes[i]);
  return {-static_cast<double>(vx) * size / 1000,
          positions[i] - static_cast<double>(vy) * size / 1000};
}

// The glyph's advance alone: Layout adds char_space, word_space and kernings itself.
double Object::CharWidth(uint32_t code) const {
  int64_t w = font->Vertical() ? font->VertWidth(code) : font->CharWidth(code);
  return static_cast<double>(w) * size / 1000;
}

double Object::Layout(double expand) {
  positions.assign(codes.size(), 0);
  const bool vertical = font->Vertical();
  const double v = size / 1000;
  double s = 0;
  double x0 = 10000, x1 = -10000, y0 = 10000, y1 = -10000;
  auto widen = [](double& lo, double& hi, double a) {
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  };
  for (size_t i = 0; i < codes.size(); i++) {
    const uint32_t c = codes[i];
    positions[i] = s;
    font::Box b = font->CharBBox(c);
    if (vertical) {
      auto [vx, vy] = font->VertOrigin(c);
      // Bounds along the writing direction are scaled at once because the pen offset s is already
      // in text space; those across it stay in glyph units until the loop ends.
      widen(y0, y1, static_cast<double>(b.top - vy) * v + s);
      widen(y0, y1, static_cast<double>(b.bottom - vy) * v + s);
      widen(x0, x1, static_cast<double>(b.left - vx));
      widen(x0, x1, static_cast<double>(b.right - vx));
      s += static_cast<double>(font->VertWidth(c)) * v;
    } else {
      widen(x0, x1, static_cast<double>(b.left) * v + s);
      widen(x0, x1, static_cast<double>(b.right) * v + s);
      widen(y0, y1, static_cast<double>(b.top));
      widen(y0, y1, static_cast<double>(b.bottom));
      s += static_cast<double>(font->CharWidth(c)) * v;
    }
    if (c == 32 && (!font->Composite() || code_lens[i] == 1)) s += word_space;
    // A positive kerning pulls the next glyph back. At size 10, a 500-unit glyph followed by -250
    // puts the next one at 5 + 2.5 = 7.5.
    s += char_space - size * kernings[i] / 1000;
  }
  if (vertical) {
    x0 *= v;
    x1 *= v;
  } else {
    y0 *= v;
    y1 *= v;
  }
  rect = TransformRect(matrix, {x0, y0, x1, y1});
  // Applied after the mapping, so expand is in form space units and the matrix does not scale it.
  if (expand > 0) rect = {rect.x0 - expand, rect.y0 - expand, rect.x1 + expand, rect.y1 + expand};
  return s;
}

geom::Rect TransformRect(const geom::Matrix& m, const geom::Rect& r) {
  // All four corners are needed, as a rotation changes which are extreme: a quarter turn takes {0,
  // 0, 10, 7} to {-7, 0, 0, 10}.
  const geom::Point p[4] = {geom::Apply(m, {r.x0, r.y0}), geom::Apply(m, {r.x1, r.y0}),
                            geom::Apply(m, {r.x0, r.y1}), geom::Apply(m, {r.x1, r.y1})};
  geom::Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const geom::Point& q : p) {
    out.x0 = std::min(out.x0, q.x);
    out.y0 = std::min(out.y0, q.y);
    out.x1 = std::max(out.x1, q.x);
    out.y1 = std::max(out.y1, q.y);
  }
  return out;
}

double TransformDistance(const geom::Matrix& m, double d) {
  // Axis lengths 2 and 4 scale d by 3.
  return d * (std::hypot(m.a, m.b) + std::hypot(m.c, m.d)) * 0.5;
}

double TransformXDistance(const geom::Matrix& m, double d) { return std::hypot(m.a * d, m.b * d); }

int64_t CharWidthOf(uint32_t code, const font::Font& font) {
  if (code == kNoCode) return 0;
  if (int64_t w = font.CharWidth(code); w > 0) return w;
  font::Box b = font.CharBBox(code);
  // Reached when the font's width is zero or negative; a reversed box gives 0, so the result is
  // never negative.
  return std::max<int64_t>(0, b.right - b.left);
}

}  // namespace tavry::pdfrender::text
