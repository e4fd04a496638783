// What a person is shown before a file of theirs is changed: the lines taken out and put in,
// without the lines both versions keep.
//
//   ShowDiff("a\nb\n", "a\nb\nc\n");   // "  + c"
#ifndef TAVRY_CLI_SHOW_DIFF_H_
#define TAVRY_CLI_SHOW_DIFF_H_

#include <string>
#include <string_view>

namespace tavry::cli {

// A line diff from `before` to `after` (at most a second of searching, coarser after that): each
// removed line as "  - " and the line, each added one as "  + " and the line, one a line, in the
// order of the diff; no trailing line feed.
std::string ShowDiff(std::string_view before, std::string_view after);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_SHOW_DIFF_H_
