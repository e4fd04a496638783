/*
 * Turns a shade of the current list into an SVG paint server and returns its number, or -1 when
 * there is nothing to paint with. Gradient and PictureShade build the text that follows the id
 * attribute in grad_key_; Define uses that text both as the key for reuse and as the output.
 * Define writes straight to out_, so a caller has to get the number before it opens the tag that
 * refers to it.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"
#include "pdfrender/svg/page_writer.h"

namespace tavry::pdfrender::svg {

namespace {

bool IsIdentity(const geom::Matrix& m) {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

void Attr(std::string& dst, std::string_view name, int n, double v) {
  dst += ' ';
  dst += name;
  dst += "=\"";
  AppendNum(dst, n, v);
  dst += '"';
}

}  // namespace

int PageWriter::Gradient(int32_t index, const geom::Matrix& element) {
  const display::Shade& shade = l_->shades[index - 1];
  auto [inv, ok] = geom::Invert(element);
  // Pictures branch off before the stops are checked, since they have none to offer.
  if (shade.kind == display::ShadeKind::kPicture) return ok ? PictureShade(shade, inv) : -1;
  if (shade.stops.empty() || !ok) return -1;
  // From shade space to the page and back through the element's own transform, because
  // userSpaceOnUse is read in the coordinates of the painted element.
  const geom::Matrix t = geom::Mul(geom::Mul(shade.matrix, m_), inv);
  const double s = std::abs(t.a) + std::abs(t.b) + std::abs(t.c) + std::abs(t.d);
  // The negated comparison also rejects NaN.
  if (!(s > 1e-12) || !std::isfinite(s)) return -1;
  const int d = UserDecimals(precision_, t);

  std::vector<display::Stop> stops = shade.stops;
  std::array<bool, 2> extend = shade.extend;
  const bool radial = shade.kind == display::ShadeKind::kRadial;
  grad_key_.clear();
  grad_key_ += " gradientUnits=\"userSpaceOnUse\"";
  geom::Point ends[2];
  double length = 0;
  if (radial) {
    double x0 = shade.coords[0], y0 = shade.coords[1], r0 = shade.coords[2];
    double x1 = shade.coords[3], y1 = shade.coords[4], r1 = shade.coords[5];
    if (r0 > r1) {
      // SVG's focal circle is the smaller one.
      std::swap(x0, x1);
      std::swap(y0, y1);
      std::swap(r0, r1);
      std::reverse(stops.begin(), stops.end());
      // Mirrored after the reversal, so offsets still ascend: 0, .25, 1 becomes 0, .75, 1, with
      // the last colour first.
      for (display::Stop& st : stops) st.offset = 1 - st.offset;
      std::swap(extend[0], extend[1]);
    }
    Attr(grad_key_, "cx", d, x1);
    Attr(grad_key_, "cy", d, y1);
    Attr(grad_key_, "r", d, r1);
    Attr(grad_key_, "fx", d, x0);
    Attr(grad_key_, "fy", d, y0);
    if (r0 > 0) Attr(grad_key_, "fr", d, r0);
    ends[0] = {x1 - r1, y1 - r1};
    ends[1] = {x1 + r1, y1 + r1};
    length = r1 * s;
  } else {
    const auto& c = shade.coords;
    Attr(grad_key_, "x1", d, c[0]);
    Attr(grad_key_, "y1", d, c[1]);
    Attr(grad_key_, "x2", d, c[2]);
    Attr(grad_key_, "y2", d, c[3]);
    ends[0] = {c[0], c[1]};
    ends[1] = {c[2], c[3]};
    length = s * std::hypot(c[2] - c[0], c[3] - c[1]);
  }
  if (!IsIdentity(t)) MatrixAttr(grad_key_, "gradientTransform", ends, t, precision_);
  grad_key_ += '>';
  // The longer the gradient, the finer its offsets, so that rounding moves a stop by no more than
  // about precision_: at 0.001, a length of 1 gives 3 decimals and 1000 gives 6.
  const int k = DecimalsFor(precision_ / std::max(1.0, length));
  // SVG pads outwards with the outermost stop, so a transparent one in front leaves that side
  // unpainted.
  if (!extend[0]) grad_key_ += "<stop offset=\"0\" stop-opacity=\"0\"/>";
  std::string color;
  for (const display::Stop& st : stops) {
    grad_key_ += "<stop";
    Attr(grad_key_, "offset", k, st.offset);
    color.clear();
    AppendHexColor(color, st.color);
    // Black is the SVG default for stop-color.
    if (color != "#000") {
      grad_key_ += " stop-color=\"";
      grad_key_ += color;
      grad_key_ += '"';
    }
    grad_key_ += "/>";
  }
  if (!extend[1]) grad_key_ += "<stop offset=\"1\" stop-opacity=\"0\"/>";

  return Define(radial ? "radialGradient" : "linearGradient");
}

int PageWriter::PictureShade(const display::Shade& shade, const geom::Matrix& inv) {
  if (shade.img < 0 || static_cast<size_t>(shade.img) >= l_->images.size()) return -1;
  const geom::Matrix t = geom::Mul(geom::Mul(shade.matrix, m_), inv);
  const geom::Point unit[] = {{0, 0}, {1, 1}};
  grad_key_.clear();
  grad_key_ += " patternUnits=\"userSpaceOnUse\" width=\"1\" height=\"1\"";
  MatrixAttr(grad_key_, "patternTransform", unit, t, precision_);
  // The picture's first row at the top of the unit square, whose y axis points up.
  grad_key_ +=
      "><image width=\"1\" height=\"1\" preserveAspectRatio=\"none\" "
      "transform=\"matrix(1 0 0 -1 0 1)\" href=\"";
  AppendImageHref(grad_key_, l_->images[shade.img]);
  grad_key_ += "\"/>";
  return Define("pattern");
}

int PageWriter::Define(std::string_view tag) {
  // A number is used up only when the text is new. Sub empties gradients_ for nested content while
  // next_gradient_ runs on, so ids stay unique.
  auto [entry, added] = gradients_.try_emplace(grad_key_, next_gradient_);
  if (!added) return entry->second;
  next_gradient_++;
  out_ += '<';
  out_ += tag;
  out_ += " id=\"g";
  AppendNum(out_, 0, entry->second);
  out_ += '"';
  out_ += grad_key_;
  out_ += "</";
  out_ += tag;
  out_ += '>';
  return entry->second;
}

}  // namespace tavry::pdfrender::svg
