/*
 * Counts a view's rows by running it and returning the total or the error.
 */
#include "views/counter.h"

#include "views/run.h"

namespace tavry::views {

base::Result<int64_t> ViewCounter::CountView(std::string_view text) {
  auto [result, err] = RunView(vault_, text, 0);
  if (err) return *err;
  return int64_t(result.total);
}

}  // namespace tavry::views
