// The three-way merge of an element's text: the edit an editor made from the text it saw is
// carried onto the text the document holds now.
#ifndef TAVRY_NOTEDOC_BOARD_MERGE_H_
#define TAVRY_NOTEDOC_BOARD_MERGE_H_

#include <string>
#include <string_view>

namespace tavry::notedoc {

// `value` when `base` is empty or equals `current`; otherwise `current` with the patches from
// `base` to `value` applied where they find a place (those that find none are left out).
std::string MergeOnto(std::string_view current, std::string_view base, std::string_view value);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_BOARD_MERGE_H_
