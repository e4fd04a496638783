// A task's block: its line and the sub-lines that travel with it when it is carried.
#ifndef TAVRY_TASKS_INTERNAL_BLOCK_H_
#define TAVRY_TASKS_INTERNAL_BLOCK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::tasks::internal {

// The lines of `note` split at "\n", as views into it; an empty note is one empty line.
std::vector<std::string_view> SplitLines(std::string_view note);

// True when the line holds nothing but white space.
bool IsBlankLine(std::string_view line);

// True when the line's first character after leading spaces and tabs is ">".
bool IsQuoteLine(std::string_view line);

// The end (exclusive) of the block of the task on line `first`: before the first later non-blank
// line not indented deeper than it, trailing blank lines excluded.
size_t BlockEnd(const std::vector<std::string_view>& lines, size_t first);

// Lines [first, end) dedented by the leading blanks P of line `first`: a line starting with P loses
// it, another non-blank line loses up to as many leading blanks as P has characters, a blank line
// becomes empty; each line without its final CR (a CRLF line ending), joined with "\n".
std::string BlockText(const std::vector<std::string_view>& lines, size_t first, size_t end);

}  // namespace tavry::tasks::internal

#endif  // TAVRY_TASKS_INTERNAL_BLOCK_H_
