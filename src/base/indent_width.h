// The width of a Markdown line's leading indentation as the note formats measure it.
//
//   IndentWidth("\t  - item")   // 4: a tab counts 2 columns, a blank 1
#ifndef TAVRY_BASE_INDENT_WIDTH_H_
#define TAVRY_BASE_INDENT_WIDTH_H_

#include <cstddef>
#include <string_view>

namespace tavry::base {

// Columns of the leading blanks and tabs of `line`, a tab counting 2 and a blank 1.
inline size_t IndentWidth(std::string_view line) {
  size_t width = 0;
  for (char c : line) {
    if (c == ' ') {
      width += 1;
    } else if (c == '\t') {
      width += 2;
    } else {
      break;
    }
  }
  return width;
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_INDENT_WIDTH_H_
