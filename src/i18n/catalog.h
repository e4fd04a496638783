// The German catalog: pairs of an English message, exactly as the program formats it, and its
// German text, which takes the same arguments (indexed where German needs another order).
#ifndef TAVRY_I18N_CATALOG_H_
#define TAVRY_I18N_CATALOG_H_

#include <string_view>
#include <utility>
#include <vector>

namespace tavry::i18n {

using CatalogEntry = std::pair<std::string_view, std::string_view>;

const std::vector<CatalogEntry>& GermanCatalog();

// The English and German taglines; the English one is the catalog's key.
inline constexpr std::string_view kTagline = "Your notes and whiteboards, end-to-end encrypted";

}  // namespace tavry::i18n

#endif  // TAVRY_I18N_CATALOG_H_
