// Note kinds by extension.
#include "base/unicode_class.h"
#include "notefile/notefile.h"

namespace tavry::notefile {

std::string_view Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0; i--) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

bool IsNote(std::string_view path) {
  const std::string ext = base::ToLower(Ext(path));
  return ext == ".md" || ext == ".svg";
}

bool IsWhiteboard(std::string_view path) {
  // Folding, not lower-casing: U+017F LATIN SMALL LETTER LONG S folds to "s".
  return base::EqualFold(Ext(path), ".svg");
}

}  // namespace tavry::notefile
