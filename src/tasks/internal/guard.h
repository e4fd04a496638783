// Finding the task an edit addresses, guarded by the text the caller last saw.
#ifndef TAVRY_TASKS_INTERNAL_GUARD_H_
#define TAVRY_TASKS_INTERNAL_GUARD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tasks/internal/scan.h"

namespace tavry::tasks::internal {

// The task at `ordinal`. Errors: ErrNoTask when there is none, ErrTaskChanged when its text is not
// exactly `expected`.
base::Result<Site> FindTask(std::string_view note, int64_t ordinal, std::string_view expected);

// `note` with the bytes of the site's line replaced by `line`.
std::string ReplaceLine(std::string_view note, const Site& site, std::string_view line);

}  // namespace tavry::tasks::internal

#endif  // TAVRY_TASKS_INTERNAL_GUARD_H_
