/*
 * Walks a text once from its first backquote or "[" and collects the byte ranges of closed code
 * spans, wiki links and Markdown links.
 */
#include "tasks/internal/protect.h"

#include <string_view>

#include "base/markdown_scan.h"

namespace tavry::tasks::internal {
namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

std::vector<Span> ProtectedSpans(std::string_view text) {
  std::vector<Span> spans;
  const size_t first = text.find_first_of("`[");
  if (first == npos) return spans;
  base::BacktickRuns runs;
  runs.Reset(text);
  base::ForwardFinder wiki_close(text, "]]");
  base::ForwardFinder bracket_close(text, "]");
  base::ForwardFinder paren_close(text, ")");
  auto protect = [&](size_t start, size_t end) {
    spans.push_back({start, end});
    return end;
  };
  // Each branch moves `i` forward, and a protected span moves it to the span's end, so spans
  // cannot overlap and openers inside one are not seen.
  for (size_t i = first; i < text.size();) {
    if (text[i] == '`') {
      const size_t run = runs.RunAt(i);
      const size_t end = runs.Run(run).end;
      const size_t close = runs.NextOfLength(run, end - i);
      // An unclosed run is skipped whole; stepping by one would read its tail as a shorter run.
      i = close == npos ? end : protect(i, runs.Run(close).end);
      continue;
    }
    if (text[i] != '[') {
      i++;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      const size_t close = wiki_close.Find(i + 2);
      // "[[a [b](c d)" has no "]]", so the second "[" is tried as a link and gives the span 1 to
      // 12.
      i = close == npos ? i + 1 : protect(i, close + 2);
      continue;
    }
    const size_t bracket = bracket_close.Find(i + 1);
    if (bracket != npos && bracket + 1 < text.size() && text[bracket + 1] == '(') {
      const size_t paren = paren_close.Find(bracket + 2);
      if (paren != npos) {
        i = protect(i, paren + 1);
        continue;
      }
    }
    i++;
  }
  return spans;
}

}  // namespace tavry::tasks::internal
