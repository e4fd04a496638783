/*
 * Reads a highlight's text span and rectangles from its properties and turns rectangles into SVG
 * path data. Quads changes x, y, width and height into edges, the form MarkPath expects. Bad input
 * yields an invalid span or a skipped rectangle, not an error.
 */
#include "canvas/highlight.h"

#include <charconv>

#include "base/floats.h"
#include "base/trim_space.h"
#include "canvas/internal/fields.h"
#include "canvas/internal/number.h"

namespace tavry::canvas {
namespace {

bool ParseInt(std::string_view s, int64_t& out) {
  // from_chars accepts a minus sign but no plus sign.
  if (s.starts_with('+')) s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text has to be used up, so "12x" fails although 12 was read.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

MarkSpan Span(const Element& highlight) {
  std::string_view span = highlight.Get("span");
  size_t comma = span.find(',');
  int64_t start = 0, end = 0;
  if (comma == std::string_view::npos || !ParseInt(base::TrimSpace(span.substr(0, comma)), start) ||
      !ParseInt(base::TrimSpace(span.substr(comma + 1)), end) || start < 0 || start >= end) {
    return {};
  }
  return {start, end, true};
}

std::vector<Rect> Quads(const Element& highlight) {
  std::vector<Rect> out;
  for (std::string_view field : base::Fields(highlight.Get("q"))) {
    std::array<std::string_view, 4> parts;
    if (internal::SplitInto(field, ',', parts) != 4) continue;
    double v[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
      auto r = internal::ParseNumber(base::TrimSpace(parts[i]));
      ok = r.has_value();
      if (ok) v[i] = *r;
    }
    // Written as a negated comparison so that a NaN size is refused too.
    if (!ok || !(v[2] > 0) || !(v[3] > 0)) continue;
    out.push_back(Rect{v[0], v[1], v[0] + v[2], v[1] + v[3]});
  }
  return out;
}

std::string MarkPath(const std::vector<Rect>& rects, std::string_view style) {
  std::string out;
  // Each rectangle is a copy, so narrowing it to a band leaves the caller's list unchanged.
  for (Rect r : rects) {
    // For edges 20 and 25 the band is 0.4 thick, and "st" runs from 22.3 to 22.7.
    double band = (r.top - r.bottom) * 0.08;
    if (band > 0 && style == "st") {
      double mid = (r.bottom + r.top) / 2;
      r.bottom = mid - band / 2;
      r.top = mid + band / 2;
    } else if (band > 0 && style == "ul") {
      r.bottom = r.top - band;
    }
    if (!(r.left < r.right) || !(r.bottom < r.top)) continue;
    if (!out.empty()) out.push_back(' ');
    for (auto [mark, value] :
         {std::pair{"M", r.left}, {" ", r.bottom}, {"H", r.right}, {"V", r.top}, {"H", r.left}}) {
      out += mark;
      out += Num(value);
    }
    out.push_back('Z');
  }
  return out;
}

}  // namespace tavry::canvas
