#include "tasks/internal/protect.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/markdown_scan.h"

namespace tavry::tasks::internal {
namespace {

constexpr size_t npos = std::string_view::npos;

size_t RunLength(std::string_view text, size_t i) {
  size_t n = 0;
  while (i + n < text.size() && text[i + n] == '`') n++;
  return n;
}

// Every maximal backquote run as (length, start), sorted, so that "the first run of exactly N
// starting at or after P" is one binary search.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view text) {
    for (size_t i = text.find('`'); i != npos; i = text.find('`', i)) {
      const size_t n = RunLength(text, i);
      runs_.emplace_back(n, i);
      i += n;
    }
    std::sort(runs_.begin(), runs_.end());
  }

  size_t NextOfLength(size_t length, size_t from) const {
    auto it = std::lower_bound(runs_.begin(), runs_.end(), std::make_pair(length, from));
    return it != runs_.end() && it->first == length ? it->second : npos;
  }

 private:
  std::vector<std::pair<size_t, size_t>> runs_;
};

}  // namespace

std::vector<Span> ProtectedSpans(std::string_view text) {
  std::vector<Span> spans;
  const size_t first = text.find_first_of("`[");
  if (first == npos) return spans;
  const BacktickRuns runs(text);
  base::ForwardFinder wiki_close(text, "]]");
  base::ForwardFinder bracket_close(text, "]");
  base::ForwardFinder paren_close(text, ")");
  auto protect = [&](size_t start, size_t end) {
    spans.push_back({start, end});
    return end;
  };
  for (size_t i = first; i < text.size();) {
    if (text[i] == '`') {
      const size_t n = RunLength(text, i);
      const size_t close = runs.NextOfLength(n, i + n);
      i = close == npos ? i + n : protect(i, close + n);
      continue;
    }
    if (text[i] != '[') {
      i++;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      const size_t close = wiki_close.Find(i + 2);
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
