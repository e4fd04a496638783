// Note kinds by extension.
#include <unicode/uchar.h>

#include "base/utf8.h"
#include "notefile/notefile.h"

namespace tavry::notefile {
namespace {

// True when `text` maps, code point by code point, onto the ASCII `target` through `map`.
template <typename Map>
bool MapsOnto(std::string_view text, std::string_view target, Map map) {
  size_t i = 0;
  for (char want : target) {
    base::DecodedRune d = base::DecodeRune(text, i);
    if (d.width == 0 || map(d.rune) != static_cast<char32_t>(want)) return false;
    i += d.width;
  }
  return i == text.size();
}

char32_t Lower(char32_t r) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))); }

char32_t Fold(char32_t r) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
}

}  // namespace

std::string_view Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0; i--) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

bool IsNote(std::string_view path) {
  std::string_view ext = Ext(path);
  return MapsOnto(ext, ".md", Lower) || MapsOnto(ext, ".svg", Lower);
}

bool IsWhiteboard(std::string_view path) {
  // Folding, not lower-casing: U+017F LATIN SMALL LETTER LONG S folds to "s".
  return MapsOnto(Ext(path), ".svg", Fold);
}

}  // namespace tavry::notefile
