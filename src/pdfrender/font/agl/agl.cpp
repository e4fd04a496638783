#include "pdfrender/font/agl/agl.h"

#include <array>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace tavry::pdfrender::font::agl {
namespace {

constexpr std::array<char32_t, 207> kDingbatList = {
#include "pdfrender/font/agl/dingbat_list.inc"
};
constexpr char32_t kNoDingbat = 0x20;

bool IsSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

// Only upper-case digits count: glyph names are case-sensitive and uni004a names nothing.
int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `s` when every character is an upper-case hex digit (s has at most 8).
std::optional<uint32_t> UpperHex(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) {
    int d = UpperHexValue(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// The ZapfDingbats code point of "a<n>", read as a plain decimal integer with an optional sign.
std::optional<char32_t> Dingbat(std::string_view name) {
  if (name.size() < 2 || name[0] != 'a') return std::nullopt;
  std::string_view rest = name.substr(1);
  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  size_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
    // Past the table already; stopping here keeps long digit runs from overflowing.
    if (n >= kDingbatList.size()) return std::nullopt;
  }
  if (negative && n != 0) return std::nullopt;
  if (kDingbatList[n] == kNoDingbat) return std::nullopt;
  return kDingbatList[n];
}

// The code points of one ligature component; empty when it has none.
std::vector<char32_t> Component(std::string_view part) {
  std::span<const char32_t> listed = GlyphListEntry(part);
  if (!listed.empty()) return {listed.begin(), listed.end()};
  if (std::optional<char32_t> d = Dingbat(part)) return {*d};
  if (part.starts_with("uni") && part.size() >= 7 && (part.size() - 3) % 4 == 0) {
    std::vector<char32_t> out;
    for (size_t i = 3; i < part.size(); i += 4) {
      std::optional<uint32_t> v = UpperHex(part.substr(i, 4));
      if (!v || IsSurrogate(*v)) return {};
      out.push_back(*v);
    }
    return out;
  }
  if (part.starts_with("u") && part.size() >= 5 && part.size() <= 7) {
    std::optional<uint32_t> v = UpperHex(part.substr(1));
    if (!v || *v > 0x10FFFF || IsSurrogate(*v)) return {};
    return {*v};
  }
  return {};
}

// Reads up to `max` upper-case hex digits of `name` from `pos`; the value when between `min` and
// `max` were read and the name ends there or continues with '.'.
std::optional<uint32_t> HexPrefix(std::string_view name, size_t pos, size_t min, size_t max) {
  size_t end = pos;
  while (end < name.size() && end - pos < max && UpperHexValue(name[end]) >= 0) ++end;
  size_t count = end - pos;
  if (count < min) return std::nullopt;
  if (end != name.size() && name[end] != '.') return std::nullopt;
  return UpperHex(name.substr(pos, count));
}

}  // namespace

std::string ToUnicode(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  if (base.empty()) return {};
  std::string out;
  for (size_t start = 0;;) {
    size_t cut = base.find('_', start);
    std::vector<char32_t> points = Component(base.substr(start, cut - start));
    if (points.empty()) return {};
    for (char32_t p : points) base::AppendRune(out, p);
    if (cut == std::string_view::npos) return out;
    start = cut + 1;
  }
}

uint32_t PSUnicode(std::string_view name) {
  if (name.starts_with("uni") && name.size() > 3) {
    if (std::optional<uint32_t> v = HexPrefix(name, 3, 4, 4)) return *v;
  }
  if (name.starts_with("u")) {
    if (std::optional<uint32_t> v = HexPrefix(name, 1, 4, 6)) return *v;
  }
  std::string_view base = name.substr(0, name.find('.'));
  if (base.empty()) return 0;
  std::span<const char32_t> listed = GlyphListEntry(base);
  if (!listed.empty()) return listed[0];
  if (std::optional<char32_t> d = Dingbat(base)) return *d;
  return 0;
}

}  // namespace tavry::pdfrender::font::agl
