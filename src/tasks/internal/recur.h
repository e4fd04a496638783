// The next occurrence of a recurring task.
#ifndef TAVRY_TASKS_INTERNAL_RECUR_H_
#define TAVRY_TASKS_INTERNAL_RECUR_H_

#include <optional>
#include <string>
#include <string_view>

namespace tavry::tasks::internal {

// The task text with each counted "due" and "do" date moved on by its recurrence; everything else,
// the "every" token as written included, copied unchanged. nullopt when the text has no recurrence
// or no date.
std::optional<std::string> NextOccurrence(std::string_view text);

}  // namespace tavry::tasks::internal

#endif  // TAVRY_TASKS_INTERNAL_RECUR_H_
