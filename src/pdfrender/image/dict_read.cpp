/*
 * Looks up image dictionary entries by full key, then by inline-image abbreviation, and reads
 * flags leniently.
 */
#include "pdfrender/image/dict_read.h"

#include <array>
#include <utility>

namespace tavry::pdfrender::image {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAbbreviations = {{
    {"BitsPerComponent", "BPC"},
    {"ColorSpace", "CS"},
    {"Decode", "D"},
    {"DecodeParms", "DP"},
    {"Filter", "F"},
    {"Height", "H"},
    {"ImageMask", "IM"},
    {"Interpolate", "I"},
    {"Width", "W"},
    {"Length", "L"},
}};

}  // namespace

obj::Object Get(const xref::File& file, const obj::Dict* d, std::string_view key) {
  if (d == nullptr) return {};
  // A reference that resolves to null counts as absent, so the abbreviation still gets its turn.
  obj::Object v = file.Resolve(d->Get(key));
  if (!v.IsNull()) return v;
  for (const auto& [full, abbr] : kAbbreviations) {
    if (full == key) return file.Resolve(d->Get(abbr));
  }
  // A key without an abbreviation ends here as null.
  return v;
}

bool FlagOf(const obj::Object& o) {
  if (o.kind() == obj::Kind::kBool) return o.Bool().first;
  auto [v, is_num] = o.Number();
  return is_num && v != 0;
}

}  // namespace tavry::pdfrender::image
