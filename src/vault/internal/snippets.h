// Snippets: the lines of a note around a link or tag, as the backlinks panel shows them.
#ifndef TAVRY_VAULT_INTERNAL_SNIPPETS_H_
#define TAVRY_VAULT_INTERNAL_SNIPPETS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::vault::internal {

// The snippets at the given lines of `text` (textindex::SnippetAt: a list item with its nested
// lines, else the line), in line order: lines beyond the text and lines already covered by an
// earlier snippet passed over, empty ones left out.
std::vector<std::string> SnippetsIn(std::string_view text, std::vector<int64_t> lines);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_SNIPPETS_H_
