/*
 * Cuts the snippets for a set of lines out of one note, sorting the lines first so that a single
 * mark, `covered`, is enough to skip overlaps.
 */
#include "vault/internal/snippets.h"

#include <algorithm>

#include "base/trim_space.h"
#include "textindex/snippet.h"
#include "vault/internal/link_index.h"

namespace tavry::vault::internal {

std::vector<std::string> SnippetsIn(std::string_view text, std::vector<int64_t> lines) {
  std::vector<std::string_view> all = SplitLines(text);
  std::vector<bool> fenced = FenceMask(all);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> out;
  int64_t covered = -1;
  for (int64_t n : lines) {
    if (n <= covered || n < 0 || n >= static_cast<int64_t>(all.size())) continue;
    textindex::LineSnippet s = textindex::SnippetAt(all, fenced, static_cast<size_t>(n));
    std::string trimmed(base::TrimSpace(s.text));
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
    covered = static_cast<int64_t>(s.end) - 1;
  }
  return out;
}

}  // namespace tavry::vault::internal
