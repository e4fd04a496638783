/*
 * Reads the vertical metrics of a composite font and answers lookups by character code.
 * LoadVertical parses /W2 and /W through MetricsArray and builds an interval index over each list.
 * VertWidth and VertOrigin turn the code into a 16-bit CID and look for a /W2 entry; without one,
 * the advance comes from the defaults and the origin from half the horizontal width.
 */
#include <cmath>

#include "pdfrender/font/loaders.h"

namespace tavry::pdfrender::font {

namespace {

int64_t Truncated(const obj::Object& o) {
  double v = o.Number().first;
  // Values past the 64-bit range cannot be CIDs or metrics; they read as 0 like non-numbers.
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return static_cast<int64_t>(std::trunc(v));
}

int64_t IntAt(const xref::File& file, std::span<const obj::Object> a, size_t i) {
  return i < a.size() ? Truncated(file.Resolve(a[i])) : 0;
}

IntervalIndex IndexOf(const std::vector<VertInfo::Metric>& entries) {
  std::vector<IntervalIndex::Span> spans;
  spans.reserve(entries.size());
  for (const VertInfo::Metric& m : entries) {
    // Lookups use 16-bit CIDs, so only that part of an entry can ever match.
    int64_t lo = std::max<int64_t>(m.lo, 0), hi = std::min<int64_t>(m.hi, 0xFFFF);
    // Span i must describe entry i, because lookups use the found position in the entry list. An
    // entry outside the CID range therefore becomes an empty span instead of being left out.
    spans.push_back(lo <= hi
                        ? IntervalIndex::Span{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)}
                        : IntervalIndex::Span{1, 0});
  }
  return IntervalIndex(spans);
}

VertInfo::Metric WithValues(int64_t lo, int64_t hi, const int64_t* v, int n) {
  VertInfo::Metric m{lo, hi, v[0], 0, 0};
  if (n == 3) {
    m.vx = v[1];
    m.vy = v[2];
  }
  return m;
}

// Reduces to a signed 16-bit value: a width of 70000 halves to 35000, which wraps to -30536.
int64_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

}  // namespace

// Reads both forms, "first [values...]" and "first last values", with n values per entry. `state`
// is 0 before a first CID, 1 after it and 2 while values are collected. A list with no CID before
// it ends the parse, keeping the entries so far; an unfinished last entry is dropped.
std::vector<VertInfo::Metric> MetricsArray(const xref::File& file, const obj::Object& value,
                                           int n) {
  std::vector<VertInfo::Metric> out;
  auto [list, is_array] = file.Resolve(value).Array();
  if (!is_array) return out;
  int state = 0, have = 0;
  int64_t first = 0, last = 0, values[3] = {0, 0, 0};
  for (const obj::Object& item : list) {
    obj::Object e = file.Resolve(item);
    if (e.IsNull()) continue;
    if (auto [group, is_list] = e.Array(); is_list) {
      if (state != 1) return out;
      // In a list each group of n values belongs to the next CID, and values missing from the last
      // group read as 0.
      for (size_t g = 0; g < group.size() && out.size() < kMaxVertEntries; g += n) {
        int64_t v[3] = {IntAt(file, group, g), IntAt(file, group, g + 1),
                        IntAt(file, group, g + 2)};
        int64_t cid = first + static_cast<int64_t>(g / n);
        out.push_back(WithValues(cid, cid, v, n));
      }
      state = 0;
      continue;
    }
    int64_t v = Truncated(e);
    if (state == 0) {
      first = v;
      state = 1;
    } else if (state == 1) {
      last = v;
      state = 2;
      have = 0;
    } else {
      values[have++] = v;
      if (have == n) {
        out.push_back(WithValues(first, last, values, n));
        state = 0;
      }
    }
  }
  return out;
}

void LoadVertical(Font& font, const xref::File& file, const obj::Dict* descendant, int64_t dw) {
  auto v = std::make_shared<VertInfo>();
  v->dw = dw;
  if (descendant != nullptr) {
    // Any array replaces both defaults: [900] sets dvy to 900 and dw1 to 0.
    if (auto [dw2, ok] = file.Resolve(descendant->Get("DW2")).Array(); ok) {
      v->dvy = IntAt(file, dw2, 0);
      v->dw1 = IntAt(file, dw2, 1);
    }
    v->metrics = MetricsArray(file, descendant->Get("W2"), 3);
    v->widths = MetricsArray(file, descendant->Get("W"), 1);
  }
  v->metric_index = IndexOf(v->metrics);
  v->width_index = IndexOf(v->widths);
  font.vert = std::move(v);
}

int64_t Font::VertWidth(uint32_t code) const {
  if (!vert) return -1000;
  auto cid = static_cast<uint32_t>(cmap->CID(code) & 0xFFFF);
  if (auto i = vert->metric_index.Find(cid)) return vert->metrics[*i].w1;
  return vert->dw1;
}

std::pair<int64_t, int64_t> Font::VertOrigin(uint32_t code) const {
  if (!vert) return {0, 0};
  auto cid = static_cast<uint32_t>(cmap->CID(code) & 0xFFFF);
  if (auto i = vert->metric_index.Find(cid)) return {vert->metrics[*i].vx, vert->metrics[*i].vy};
  int64_t w = vert->dw;
  if (auto i = vert->width_index.Find(cid)) w = vert->widths[*i].w1;
  return {Wrap16(w / 2), Wrap16(vert->dvy)};
}

}  // namespace tavry::pdfrender::font
