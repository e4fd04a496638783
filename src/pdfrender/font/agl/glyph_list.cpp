#include <algorithm>
#include <array>

#include "pdfrender/font/agl/agl.h"

namespace tavry::pdfrender::font::agl {
namespace {

struct Entry {
  std::string_view name;
  std::array<char32_t, 4> points;  // unused places are 0
};

// Sorted by name, so a lookup is a binary search over read-only data and nothing is built at
// start-up.
constexpr Entry kGlyphList[] = {
#include "pdfrender/font/agl/glyph_list.inc"
};
static_assert(std::size(kGlyphList) == kGlyphListSize);

}  // namespace

std::span<const char32_t> GlyphListEntry(std::string_view name) {
  const Entry* end = std::end(kGlyphList);
  const Entry* it = std::lower_bound(std::begin(kGlyphList), end, name,
                                     [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it == end || it->name != name) return {};
  size_t n = 0;
  while (n < it->points.size() && it->points[n] != 0) ++n;
  return {it->points.data(), n};
}

}  // namespace tavry::pdfrender::font::agl
