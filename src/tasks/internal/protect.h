// The spans of a task text that hide attribute-looking tokens: inline code, wiki links and
// Markdown links.
#ifndef TAVRY_TASKS_INTERNAL_PROTECT_H_
#define TAVRY_TASKS_INTERNAL_PROTECT_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavry::tasks::internal {

struct Span {
  size_t start = 0;
  size_t end = 0;  // exclusive
  friend bool operator==(const Span&, const Span&) = default;
};

// The protected byte spans of `text`, disjoint and in order. Walking from the start:
//   a run of N backquotes and the first later run of exactly N (both included); a run with no
//     closing run is passed over;
//   "[[" up to and including the next "]]"; without one, only the first "[" is passed over;
//   "[" (not followed by "["), the next "]" directly followed by "(", and the next ")".
// Runs in time linear in the text (up to a logarithm), whatever its shape.
std::vector<Span> ProtectedSpans(std::string_view text);

}  // namespace tavry::tasks::internal

#endif  // TAVRY_TASKS_INTERNAL_PROTECT_H_
