/*
 * Joins the collected errors by wrapping neighbours in pairs, level by level, until one root is
 * left: seven become four, then two, then one.
 */
#include "base/error_list.h"

namespace tavry::base {

Result<void> ErrorList::Joined() const {
  if (errors_.empty()) return Ok();
  std::vector<Error> level = errors_;
  while (level.size() > 1) {
    std::vector<Error> next;
    next.reserve((level.size() + 1) / 2);
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      next.push_back(
          Error::WrapText(level[i].Text() + "\n" + level[i + 1].Text(), level[i], level[i + 1]));
    }
    // An unpaired last error moves up unwrapped, which keeps the texts in order.
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = std::move(next);
  }
  return level.front();
}

}  // namespace tavry::base
