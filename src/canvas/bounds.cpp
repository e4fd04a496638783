/*
 * Computes the boxes that board elements cover, from their kind and properties. GeometryBounds
 * gives the bare shape with its text, ElementBounds adds stroke and arrow head, and RotatedBounds
 * turns that result with the element. Bounds runs these steps over live elements, while ViewBoxOf
 * stops before rotation and takes whatever elements it is given. An empty optional means no box
 * and stays out of the unions. No state is kept between calls.
 */
#include "canvas/bounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/floats.h"
#include "base/utf8.h"
#include "canvas/highlight.h"
#include "canvas/internal/fields.h"
#include "canvas/internal/number.h"
#include "canvas/prose.h"

namespace tavry::canvas {
namespace {

constexpr double kLabelInset = 6;
constexpr double kDefaultFontSize = 16;
constexpr double kViewMargin = 24;

Box Union(const Box& a, const Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Accepts the two corners in either order, so lines drawn leftward and negative sizes still give
// x0 <= x1 and y0 <= y1.
Box Spanned(double ax, double ay, double bx, double by) {
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// An empty acc takes b as it is; starting from a zero box instead would pull the origin into each
// union.
void Extend(std::optional<Box>& acc, const Box& b) { acc = acc ? Union(*acc, b) : b; }

bool StartsNumber(char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }
bool InNumber(char c) { return c == '.' || (c >= '0' && c <= '9'); }

// Pages, and images without a fill, are written without paint: their stroke is never drawn and
// must not widen the box the file is framed by.
bool StrokeDrawn(const Element& e) {
  if (e.Get("stroke").empty() || e.kind == "page") return false;
  return e.kind != "image" || !e.Get("fill").empty();
}

// "p" lies on the first baseline, so the top is one font size above it. Without a full size the
// width is estimated from the longest line, counted in characters rather than bytes: "ab\ncde" at
// 10,50 in size 16 gives 16 * 3 * 0.62 = 29.76 wide and a bottom of 50 + 22 = 72. The stretch then
// scales about "p".
std::optional<Box> TextBounds(const Element& e) {
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  double f = FontSize(e);
  double width, bottom;
  if (w > 0 && h > 0) {
    width = w;
    bottom = py - f + h;
  } else {
    std::vector<std::string_view> lines = TextLines(e);
    size_t longest = 0;
    for (std::string_view l : lines) longest = std::max(longest, base::RuneCount(l));
    width = f * static_cast<double>(longest) * 0.62;
    bottom = py + LineHeight(f) * static_cast<double>(lines.size() - 1);
  }
  Factors st = StretchOf(e);
  return Box{px, py - f * st.y, px + width * st.x, py + (bottom - py) * st.y};
}

}  // namespace

double FontSize(const Element& e) {
  double f = e.Num("fs");
  return f == 0 ? kDefaultFontSize : f;
}

double LineHeight(double font_size) { return std::round(1.35 * font_size); }

Frame LabelBox(const Element& e) {
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  return {px + kLabelInset, py + kLabelInset, w - 2 * kLabelInset, h - 2 * kLabelInset};
}

double LabelBaseline(const Element& e) {
  Frame b = LabelBox(e);
  double lh = LineHeight(FontSize(e));
  double n = static_cast<double>(LabelLines(e).size());
  // Half the block height above the box centre, then three quarters of a line down to the
  // baseline. One line of size 16 in a 100 by 60 shape at 0,0: 6 + 24 - 11 + 16.5 = 35.5.
  return b.y + b.h * 0.5 - n * lh * 0.5 + 0.75 * lh;
}

std::vector<std::string_view> LabelLines(const Element& e) {
  std::string_view text = e.Get("wrap");
  if (text.empty()) text = e.Get("tx");
  return internal::SplitAll(text, '\n');
}

std::vector<std::string_view> TextLines(const Element& e) {
  std::vector<std::string_view> lines = LabelLines(e);
  double h = e.Size().second;
  if (h > 0) {
    // At least one line stays, however low the box. The count remains a double until it is known
    // to be below lines.size(), so a huge or infinite quotient, as from a line height that rounds
    // to 0, is never cast.
    double m = std::max(1.0, std::floor(h / LineHeight(FontSize(e))));
    if (m < static_cast<double>(lines.size())) lines.resize(static_cast<size_t>(m));
  }
  return lines;
}

Factors FlipOf(const Element& e) {
  std::string_view fl = e.Get("fl");
  if (fl.empty()) return {};
  auto [x, y] = ParsePair(fl);
  // Only exactly -1 flips an axis; other numbers, and halves that do not read, leave it at 1.
  Factors f{false, x == -1 ? -1.0 : 1.0, y == -1 ? -1.0 : 1.0};
  f.applies = f.x != 1 || f.y != 1;
  return f;
}

Factors StretchOf(const Element& e) {
  std::string_view st = e.Get("st");
  if (st.empty()) return {};
  auto [x, y] = ParsePair(st);
  // A factor of 0, which is also what an unreadable half gives, becomes 1 so that the element does
  // not collapse.
  Factors f{false, x == 0 ? 1.0 : x, y == 0 ? 1.0 : y};
  f.applies = f.x != 1 || f.y != 1;
  return f;
}

std::pair<double, double> Center(const Element& e) {
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  return {px + w * 0.5, py + h * 0.5};
}

std::vector<std::pair<double, double>> PathPoints(std::string_view d) {
  std::vector<double> nums;
  size_t i = 0;
  while (i < d.size()) {
    // Command letters and separators are passed over. A sign inside a run starts a new number, so
    // "30-40" reads as 30 and -40.
    if (!StartsNumber(d[i])) {
      ++i;
      continue;
    }
    size_t start = i++;
    while (i < d.size()) {
      if (InNumber(d[i])) {
        ++i;
      } else if ((d[i] == 'e' || d[i] == 'E') && i + 1 < d.size()) {
        // Takes the exponent's sign along with its letter, so that "1e-5" stays one number.
        i += (d[i + 1] == '+' || d[i + 1] == '-') ? 2 : 1;
      } else {
        break;
      }
    }
    if (auto v = internal::ParseNumber(d.substr(start, i - start))) nums.push_back(*v);
  }
  std::vector<std::pair<double, double>> out;
  for (size_t k = 0; k + 1 < nums.size(); k += 2) out.emplace_back(nums[k], nums[k + 1]);
  return out;
}

std::optional<Box> GeometryBounds(const Element& e) {
  const std::string& kind = e.kind;
  if (kind == "raw") return std::nullopt;
  if (kind == "pen") {
    std::optional<Box> acc;
    for (auto [x, y] : PathPoints(e.Get("d"))) Extend(acc, Box{x, y, x, y});
    return acc;
  }
  if (kind == "line" || kind == "arrow") {
    auto [ax, ay] = e.Pos();
    auto [bx, by] = e.Pos2();
    return Spanned(ax, ay, bx, by);
  }
  if (kind == "text") return TextBounds(e);
  if (kind == "highlight") {
    std::optional<Box> acc;
    // Here bottom is the lesser y and top the greater, since y runs downward on the board.
    for (const Rect& r : Quads(e)) Extend(acc, Box{r.left, r.bottom, r.right, r.top});
    return acc;
  }
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  Box b = Spanned(px, py, px + w, py + h);
  // A label or prose taller than its shape widens the box up and down only; the width stays that
  // of the shape.
  if (auto label = LabelExtent(e)) {
    b.y0 = std::min(b.y0, label->first);
    b.y1 = std::max(b.y1, label->second);
  }
  if (auto prose = ProseExtent(e)) {
    b.y0 = std::min(b.y0, prose->first);
    b.y1 = std::max(b.y1, prose->second);
  }
  return b;
}

std::optional<std::pair<double, double>> LabelExtent(const Element& e) {
  if (e.kind != "rect" && e.kind != "ellipse") return std::nullopt;
  if (e.Get("tx").empty() && e.Get("wrap").empty()) return std::nullopt;
  double b = LabelBaseline(e);
  double f = FontSize(e);
  double n = static_cast<double>(LabelLines(e).size());
  return std::make_pair(b - f, b + LineHeight(f) * (n - 1) + 0.3 * f);
}

std::optional<Box> ArrowHeadBounds(const Element& e, double sw) {
  auto [x1, y1] = e.Pos();
  auto [x2, y2] = e.Pos2();
  double dx = x2 - x1, dy = y2 - y1;
  double len = std::hypot(dx, dy);
  // Without a length there is no direction to point the head in, and the division below would
  // fail.
  if (len == 0 || !std::isfinite(len)) return std::nullopt;
  double ux = dx / len, uy = dy / len;
  std::optional<Box> acc;
  // The tip and two back corners, as distances along and across the arrow, in stroke widths. For
  // width 2 and an arrow from 0,0 to 100,0 they are (102.4, 0), (90.4, 6) and (90.4, -6).
  for (auto [u, v] : {std::pair{1.2 * sw, 0.0}, {-4.8 * sw, 3 * sw}, {-4.8 * sw, -3 * sw}}) {
    double x = x2 + u * ux - v * uy, y = y2 + u * uy + v * ux;
    Extend(acc, Box{x, y, x, y});
  }
  return acc;
}

std::optional<Box> ElementBounds(const Element& e) {
  std::optional<Box> b = GeometryBounds(e);
  if (!b || e.kind == "text" || e.kind == "prose") return b;
  double sw = e.Num("sw");
  // The stroke is centred on the outline, so half of it lies outside. The arrow head below uses
  // the full width even when no stroke is drawn.
  double half = StrokeDrawn(e) ? 0.5 * sw : 0;
  Box grown{b->x0 - half, b->y0 - half, b->x1 + half, b->y1 + half};
  if (e.kind == "arrow") {
    if (auto head = ArrowHeadBounds(e, sw)) return Union(grown, *head);
  }
  return grown;
}

Box TurnedBox(const Box& box, double cx, double cy, double angle, double grow) {
  double c = std::cos(angle), s = std::sin(angle);
  std::optional<Box> acc;
  for (auto [x, y] :
       {std::pair{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}}) {
    double tx = (x - cx) * c - (y - cy) * s + cx;
    double ty = (x - cx) * s + (y - cy) * c + cy;
    Extend(acc, Box{tx, ty, tx, ty});
  }
  return {acc->x0 - grow, acc->y0 - grow, acc->x1 + grow, acc->y1 + grow};
}

Box RotatedBounds(const Element& e, const Box& box) {
  double rot = e.Num("rot");
  if (rot == 0) return box;
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  double hw = w * 0.5, hh = h * 0.5;
  double cx = px + hw, cy = py + hh;
  // Lines and pens have no "s", so they turn about the middle of their box.
  if (w == 0 && h == 0) {
    cx = (box.x0 + box.x1) * 0.5;
    cy = (box.y0 + box.y1) * 0.5;
  }
  // How far the box reaches past the shape at each side, which is the half stroke: width 104
  // around a shape 100 wide gives 2. It is taken from the width because labels change only the
  // height.
  double spill = std::max(0.0, (box.x1 - box.x0) * 0.5 - hw);
  double angle = rot * std::numbers::pi / 180;
  if (e.kind == "rect") {
    // Turns the rectangle through the centres of the rounded corners, then grows it by the radius,
    // which is tighter than turning the outer corners. A 100 square with radius 10 at 45 degrees
    // reaches 40 * 1.414 + 10 = 66.6 from its centre instead of 70.7. The radius is capped at half
    // of each side.
    double k = std::min(hh, std::min(hw, e.Num("r")));
    return TurnedBox(Box{px + k, py + k, px + w - k, py + h - k}, cx, cy, angle, k + spill);
  }
  if (e.kind == "ellipse") {
    // The exact half width and half height of a turned ellipse; the corners of its box would give
    // too much.
    double ex = std::hypot(std::cos(angle) * hw, std::sin(angle) * hh);
    double ey = std::hypot(std::sin(angle) * hw, std::cos(angle) * hh);
    return {cx - ex - spill, cy - ey - spill, cx + ex + spill, cy + ey + spill};
  }
  return TurnedBox(box, cx, cy, angle, 0);
}

std::optional<Box> Bounds(const std::vector<Element>& elements) {
  std::optional<Box> acc;
  for (const Element& e : elements) {
    if (!e.Live()) continue;
    if (auto b = ElementBounds(e)) Extend(acc, RotatedBounds(e, *b));
  }
  return acc;
}

Frame ViewBox(const std::vector<Element>& elements) {
  // The pointers refer to the caller's elements and are used only during this call. Deleted
  // elements are not filtered out here.
  std::vector<const Element*> pointed;
  pointed.reserve(elements.size());
  for (const Element& e : elements) pointed.push_back(&e);
  return ViewBoxOf(pointed);
}

Frame ViewBoxOf(const std::vector<const Element*>& elements) {
  std::optional<Box> acc;
  for (const Element* e : elements) {
    if (auto b = ElementBounds(*e)) Extend(acc, *b);
  }
  if (!acc) return {-400, -300, 800, 600};
  return {acc->x0 - kViewMargin, acc->y0 - kViewMargin, acc->x1 - acc->x0 + 2 * kViewMargin,
          acc->y1 - acc->y0 + 2 * kViewMargin};
}

}  // namespace tavry::canvas
