/*
 * Turns geometry, paints and pens into SVG text appended to the caller's string, keeping no state
 * between calls. Whole attributes begin with a space, so they can follow an element name or one
 * another, while PathData and AppendHexColor append bare values without quotes. A paint's channels
 * pass through To8 and AppendHexColor before PaintAttr decides whether the colour needs writing.
 */
#include "pdfrender/svg/attrs.h"

#include <algorithm>
#include <cmath>

#include "pdfrender/svg/number.h"

namespace tavry::pdfrender::svg {

int UserDecimals(double precision, const geom::Matrix& m) {
  double s = std::abs(m.a) + std::abs(m.b) + std::abs(m.c) + std::abs(m.d);
  // The negated test sends NaN to the floor too, and a zero matrix no longer divides by 0.
  if (!(s >= 1e-12)) s = 1e-12;
  return DecimalsFor(precision / (2 * s));
}

std::pair<bool, double> ConformalScale(const geom::Matrix& m) {
  double e = m.a * m.a + m.b * m.b;
  double f = m.c * m.c + m.d * m.d;
  double tol = 1e-9 * std::max(e, f);
  // The columns must have equal lengths and a zero dot product: [2 0 0 3] compares 4 with 9 and
  // gives (false, 2). The scale is returned either way, so callers must check the flag.
  bool conformal = std::abs(e - f) <= tol && std::abs(m.a * m.c + m.b * m.d) <= tol;
  return {conformal, std::sqrt(e)};
}

void MatrixAttr(std::string& dst, std::string_view name, std::span<const geom::Point> pts,
                const geom::Matrix& m, double precision) {
  double h = 1;
  for (geom::Point p : pts) h = std::max({h, std::abs(p.x), std::abs(p.y)});
  // In a*x + c*y + e, two linear errors of precision/8 at reach h and precision/4 from the
  // translation add up to half the precision.
  int lin = DecimalsFor(precision / (8 * h));
  int tr = DecimalsFor(precision / 4);
  dst += ' ';
  dst += name;
  dst += "=\"matrix(";
  const double lin_vals[4] = {m.a, m.b, m.c, m.d};
  for (double v : lin_vals) {
    AppendNum(dst, lin, v);
    dst += ' ';
  }
  AppendNum(dst, tr, m.e);
  dst += ' ';
  AppendNum(dst, tr, m.f);
  dst += ")\"";
}

// pts must hold one point for each move or line and three for each cubic, in verb order.
void PathData(std::string& dst, std::span<const display::Verb> verbs,
              std::span<const geom::Point> pts, int n, const geom::Matrix& m) {
  NumWriter w(dst);
  char prev = 0;
  size_t p = 0;
  auto point = [&] {
    geom::Point q = geom::Apply(m, pts[p++]);
    w.Point(n, q.x, q.y);
  };
  auto letter = [&](char c) {
    dst += c;
    prev = c;
    w.Letter();
  };
  for (display::Verb v : verbs) {
    switch (v) {
      case display::Verb::kMove:
        letter('M');
        point();
        break;
      case display::Verb::kLine:
        // SVG reads further pairs after M as lines, so move, line, line needs only the M. After Z
        // or C the L is required.
        if (prev != 'L' && prev != 'M') letter('L');
        point();
        break;
      case display::Verb::kCubic:
        if (prev != 'C') letter('C');
        point();
        point();
        point();
        break;
      case display::Verb::kClose:
        letter('Z');
        break;
      default:
        break;
    }
  }
}

int To8(double x) {
  float v = static_cast<float>(x) * 255.0f;
  // Casting NaN or an out-of-range float to int is undefined, so this test and the clamp come
  // before the cast.
  if (std::isnan(v)) return 0;
  v = std::round(v);
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

void AppendHexColor(std::string& dst, const display::Color& c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const int v[3] = {To8(c.r), To8(c.g), To8(c.b)};
  dst += '#';
  // 17 is 0x11, so its multiples have two equal hex digits: 255, 51, 0 gives #f30.
  if (v[0] % 17 == 0 && v[1] % 17 == 0 && v[2] % 17 == 0) {
    for (int x : v) dst += kHex[x / 17];
    return;
  }
  for (int x : v) {
    dst += kHex[x >> 4];
    dst += kHex[x & 15];
  }
}

void PaintAttr(std::string& dst, std::string_view name, std::string_view ref,
               const display::Paint& p) {
  if (!ref.empty()) {
    dst += ' ';
    dst += name;
    dst += "=\"url(#";
    dst += ref;
    dst += ")\"";
  } else {
    std::string c;
    AppendHexColor(c, p.color);
    // Black is SVG's fill; a stroke has none by default, so its colour is always written.
    if (!(name == "fill" && c == "#000")) {
      dst += ' ';
      dst += name;
      dst += "=\"";
      dst += c;
      dst += '"';
    }
  }
  if (p.alpha < 1) {
    dst += ' ';
    dst += name;
    dst += "-opacity=\"";
    AppendNum(dst, 3, p.alpha);
    dst += '"';
  }
}

void PenAttrs(std::string& dst, const display::StrokeStyle& pen, int d, double scale) {
  if (pen.width == 0) {
    dst += " stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"";
  } else if (std::abs(pen.width * scale - 1) > 0.5 * std::pow(10.0, -d)) {
    // Reached when the scaled width differs from SVG's default of 1 at d decimals: with d = 2,
    // 1.004 is left out and 1.006 written.
    dst += " stroke-width=\"";
    AppendNum(dst, d, pen.width * scale);
    dst += '"';
  }
  if (pen.cap == display::Cap::kRound) dst += " stroke-linecap=\"round\"";
  if (pen.cap == display::Cap::kSquare) dst += " stroke-linecap=\"square\"";
  if (pen.join == display::Join::kRound) {
    dst += " stroke-linejoin=\"round\"";
  } else if (pen.join == display::Join::kBevel) {
    dst += " stroke-linejoin=\"bevel\"";
  } else if (pen.miter_limit != 4) {
    // The limit is a ratio of lengths, so scale does not apply.
    dst += " stroke-miterlimit=\"";
    AppendNum(dst, 3, pen.miter_limit);
    dst += '"';
  }
  // A dash offset has no effect on a solid line, so the phase is skipped too.
  if (pen.dash.empty()) return;
  dst += " stroke-dasharray=\"";
  for (size_t i = 0; i < pen.dash.size(); i++) {
    if (i > 0) dst += ' ';
    AppendNum(dst, d, pen.dash[i] * scale);
  }
  dst += '"';
  if (pen.dash_phase != 0) {
    dst += " stroke-dashoffset=\"";
    AppendNum(dst, d, pen.dash_phase * scale);
    dst += '"';
  }
}

}  // namespace tavry::pdfrender::svg
