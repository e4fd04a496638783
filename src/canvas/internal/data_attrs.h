// The data attributes of the board file that carry properties as they are, in the order a plain
// shape writes them; the reader and the writer share this one table.
#ifndef TAVRY_CANVAS_INTERNAL_DATA_ATTRS_H_
#define TAVRY_CANVAS_INTERNAL_DATA_ATTRS_H_

#include <cstddef>
#include <string_view>
#include <utility>

namespace tavry::canvas::internal {

// (attribute, property) pairs.
inline constexpr std::pair<std::string_view, std::string_view> kDataAttrs[] = {
    {"data-v-link", "link"}, {"data-v-from", "from"},   {"data-v-to", "to"},
    {"data-v-page", "pg"},   {"data-v-index", "ix"},    {"data-v-rung", "rung"},
    {"data-v-ocr", "ocr"},   {"data-v-locked", "lock"}, {"data-v-anchor", "anc"},
    {"data-v-span", "span"}, {"data-v-mark", "mk"},     {"data-v-quads", "q"},
};

// The first ones, link to lock, are those a labelled group carries.
inline constexpr size_t kGroupDataAttrs = 8;

// The root attributes the writer spells out itself (by local name); none of them is an extra one.
inline bool IsOwnRootAttr(std::string_view local) {
  return local.empty() || local == "width" || local == "height" || local == "viewBox" ||
         local == "xmlns" || local == "data-v" || local == "data-v-doc" || local == "data-v-source";
}

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_DATA_ATTRS_H_
