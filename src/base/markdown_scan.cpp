#include "base/markdown_scan.h"

namespace tavry::base {
namespace {

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return i;
}

}  // namespace

bool FenceState::Step(std::string_view line) {
  line = LineContent(line);
  size_t i = SkipBlanks(line, 0);
  const char c = i < line.size() ? line[i] : 0;
  size_t run = 0;
  if (c == '`' || c == '~') {
    while (i + run < line.size() && line[i + run] == c) run++;
  }
  if (mark_ == 0) {
    if (run < 3) return false;
    mark_ = c;
    run_ = run;
    return true;
  }
  if (c == mark_ && run >= run_ && SkipBlanks(line, i + run) == line.size()) mark_ = 0;
  return true;
}

}  // namespace tavry::base
