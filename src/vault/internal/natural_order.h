// The order of the folder tree: names compared by a key without accents and case, runs of digits
// by their value.
#ifndef TAVRY_VAULT_INTERNAL_NATURAL_ORDER_H_
#define TAVRY_VAULT_INTERNAL_NATURAL_ORDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "vault/search_types.h"

namespace tavry::vault::internal {

// NFD, nonspacing marks dropped, each character lower-cased (simple mapping). Invalid bytes
// become U+FFFD.
std::string FoldName(std::string_view name);
// -1, 0 or 1: runs of ASCII digits by value (fewer leading zeros first on a tie), else code points.
int NaturalCompare(std::string_view a, std::string_view b);
// By NaturalCompare of the keys, then name, then path, byte for byte.
void SortNodes(std::vector<Node>* nodes);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_NATURAL_ORDER_H_
