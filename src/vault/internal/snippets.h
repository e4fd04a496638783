// Snippets: the lines of a note around a link or tag, as the backlinks panel shows them.
#ifndef TAVRY_VAULT_INTERNAL_SNIPPETS_H_
#define TAVRY_VAULT_INTERNAL_SNIPPETS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::vault::internal {

struct Snippet {
  std::string text;
  size_t start = 0;  // first line taken
  size_t end = 0;    // one past the last line taken
};

// The snippet at line `n`: for a list item outside a fence, the item with the following lines
// indented deeper than it (blank lines between them kept), de-indented by their smallest
// indentation (a tab counting 2 columns) and joined with "\n"; otherwise the line, trimmed.
// REQUIRES: n < lines.size() == fenced.size().
Snippet SnippetAt(const std::vector<std::string_view>& lines, const std::vector<bool>& fenced, size_t n);

// The snippets at the given lines of `text`, in line order: one per item or line, lines beyond the
// text and lines already covered by an earlier snippet passed over, empty ones left out.
std::vector<std::string> SnippetsIn(std::string_view text, std::vector<int64_t> lines);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_SNIPPETS_H_
